// The serial line on the real clock: what a caller receives from the
// driver through the UART model and a real host line (a pty pair, a TCP
// caller, a telnet caller, an inherited socket), against what the line's
// programmed speed allows. A paced line should carry bit/s / 10
// characters a second, no fewer and no more; the ratio printed is the
// characters a second the caller saw divided by that.
//
// It also counts the system calls that carry the output: the writes per
// full redraw (and the TCP segments they became), and the waits the
// machine made meanwhile, since a paced line should never need more than
// one write per wake-up, and what sending costs the host: waits a second
// and the sending thread's CPU, beside a UART that costs the CPU nothing.
//
// A redraw at 300 bit/s takes most of a minute on every line type, so
// those four run at once, each in a process of its own (the machine is
// one per process), while the other rows are measured; a 300 bit/s line
// needs almost no CPU, so they do not disturb each other.
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/cpu.h"
#include "platform/host/lines/line_address.h"
#include "platform/host/lines/line_backends.h"
#include "platform/host/pc/machine.h"
#include "serial/asynch.h"

// ---- counting the line's system calls ----
//
// The bench defines these itself, so the line backends linked into it call
// them; they count the calls on the line's descriptor and pass them on.

namespace {
std::atomic<int> counted_fd{-1};
std::atomic<long> line_writes{0};
std::atomic<long> machine_waits{0};
// The reader thread's own descriptors are never counted.
thread_local bool is_reader = false;
}  // namespace

extern "C" ssize_t send(int fd, const void* buffer, size_t count, int flags) {
    if (!is_reader) {
        counted_fd = fd;
        ++line_writes;
    }
    return syscall(SYS_sendto, fd, buffer, count, flags, nullptr, 0);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    if (!is_reader && fd > 2) ++line_writes;
    return syscall(SYS_write, fd, buffer, count);
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout_ms) {
    if (!is_reader && timeout_ms != 0) ++machine_waits;
    timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
    return static_cast<int>(syscall(SYS_ppoll, fds, count, timeout_ms < 0 ? nullptr : &limit, nullptr, 8));
}

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* limit, const sigset_t* mask) {
    if (!is_reader && (limit == nullptr || limit->tv_sec != 0 || limit->tv_nsec != 0)) ++machine_waits;
    timespec copy{};
    if (limit) copy = *limit;
    return static_cast<int>(syscall(SYS_ppoll, fds, count, limit ? &copy : nullptr, mask, 8));
}

namespace {

using clock_type = std::chrono::steady_clock;

// The bytes of a full 19x80 window redraw, as the editor sends it.
constexpr std::size_t REDRAW_BYTES = 1652;
constexpr std::size_t STREAM_BYTES = 64 * 1024;

enum class line_kind { tty, tcp, telnet, fd };

const char* name_of(line_kind kind) {
    switch (kind) {
    case line_kind::tty: return "tty (pty pair)";
    case line_kind::tcp: return "tcp-listen";
    case line_kind::telnet: return "telnet";
    case line_kind::fd: return "fd (socket)";
    }
    return "?";
}

// The caller's end: reads until `expected` payload bytes have come.
struct caller {
    int fd = -1;
    std::size_t skip = 0;  // the telnet greeting before the payload
    std::size_t expected = 0;
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    clock_type::time_point last_byte;
    std::size_t got = 0;
    bool in_order = true;

    void run() {
        is_reader = true;
        char buffer[4096];
        std::size_t seen = 0;
        while (!stop && got < expected) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i, ++seen) {
                if (seen < skip) continue;
                in_order = in_order && buffer[i] == payload_byte(got);
                ++got;
            }
            last_byte = clock_type::now();
        }
        done = true;
    }

    static char payload_byte(std::size_t i) { return static_cast<char>('!' + i % 90); }
};

int connect_to(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Opens the line of `kind` and the caller's end of it.
std::unique_ptr<host::Line> open_pair(line_kind kind, bool paced, caller& far) {
    std::string text;
    if (kind == line_kind::tty) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        text = std::string("tty:") + ptsname(master);
        far.fd = master;
    } else if (kind == line_kind::fd) {
        int ends[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        text = "fd:" + std::to_string(ends[0]);
        far.fd = ends[1];
    } else {
        text = kind == line_kind::telnet ? "tcp-listen:127.0.0.1:0,telnet" : "tcp-listen:127.0.0.1:0";
        if (kind == line_kind::telnet) far.skip = 9;
    }
    if (!paced) text += ",nopace";
    host::line_address address;
    std::string error;
    std::unique_ptr<host::Line> line;
    if (host::parse_line_address(text, address, error)) line = host::open_line(address, error);
    if (!line) {
        std::fprintf(stderr, "bench_line_pace: %s\n", error.c_str());
        std::exit(1);
    }
    if (auto* listening = dynamic_cast<host::TcpListenLine*>(line.get())) {
        far.fd = connect_to(listening->local_port());
        // The line takes its caller at its first service.
        for (int i = 0; i < 100 && !listening->connected(); ++i) {
            listening->service();
            usleep(1000);
        }
    }
    return line;
}

struct result {
    double ratio = 0;  // characters a second / (bit/s / 10)
    double seconds = 0;
    long writes = 0;
    long waits = 0;
    long segments = -1;      // TCP only
    double cpu_seconds = 0;  // the sending thread's, until the last byte came
    std::size_t arrived = 0;
    bool in_order = false;
    bool complete = false;
};

double thread_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long segments_out(int fd) {
    struct tcp_info info {};
    socklen_t length = sizeof info;
    if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
    return static_cast<long>(info.tcpi_segs_out);
}

// Sends `bytes` through the driver on COM1 and times their arrival.
result run(line_kind kind, unsigned bits_per_second, std::size_t bytes, bool paced) {
    host::install_machine(std::make_unique<host::Machine>());
    caller far;
    far.expected = bytes;
    host::machine().attach_line(1, open_pair(kind, paced, far));

    Asynch port(1, bits_per_second);
    port.asynchInit();
    port.setBaud(bits_per_second);
    // Let the telnet greeting and the connection settle first.
    host::machine().wait_until(host::machine().now() + 20 * host::timer_tick);

    std::thread reader([&far] { far.run(); });
    counted_fd = -1;
    line_writes = 0;
    machine_waits = 0;
    const auto start = clock_type::now();
    const double cpu_start = thread_cpu_seconds();
    for (std::size_t i = 0; i < bytes; ++i)
        port << caller::payload_byte(i);
    const double line_seconds = static_cast<double>(bytes) * 10.0 / bits_per_second;
    const auto give_up = start + std::chrono::duration<double>(3 * line_seconds + 5);
    // The reader's flag is nothing the machine sees: look at it often.
    while (!far.done && clock_type::now() < give_up)
        host::machine().idle_until(host::machine().now() + host::milliseconds(10));
    result r;
    r.cpu_seconds = thread_cpu_seconds() - cpu_start;
    r.writes = line_writes;
    r.waits = machine_waits;
    r.segments = segments_out(counted_fd);
    far.stop = true;
    reader.join();
    r.arrived = far.got;
    r.in_order = far.in_order;
    r.complete = far.got == bytes && far.in_order;
    r.seconds = std::chrono::duration<double>(far.last_byte - start).count();
    r.ratio = line_seconds / r.seconds;
    port.asynchReset();
    host::install_machine(nullptr);
    close(far.fd);
    return r;
}

bool report_pace(line_kind kind, unsigned bits_per_second, std::size_t bytes, const char* what) {
    const result r = run(kind, bits_per_second, bytes, true);
    std::printf("line %s at %u bit/s, %s: cps / (bit/s / 10)\t%.3f\tratio\n", name_of(kind), bits_per_second,
                what, r.complete ? r.ratio : 0.0);
    if (!r.complete)
        std::fprintf(stderr, "bench_line_pace: %zu of %zu bytes came, %s\n", r.arrived, bytes,
                     r.in_order ? "in order" : "not in order");
    return r.complete;
}

bool report_writes(line_kind kind, bool paced, unsigned bits_per_second) {
    const result r = run(kind, bits_per_second, REDRAW_BYTES, paced);
    const std::string where = std::string(name_of(kind)) +
                              (paced ? ", paced at " + std::to_string(bits_per_second)
                                     : std::string(", unpaced"));
    std::printf("full redraw on %s: writes\t%ld\tcalls\n", where.c_str(), r.writes);
    if (r.segments >= 0)
        std::printf("full redraw on %s: TCP segments\t%ld\tsegments\n", where.c_str(), r.segments);
    std::printf("full redraw on %s: machine waits\t%ld\tcalls\n", where.c_str(), r.waits);
    if (!paced) return r.complete;
    std::printf("full redraw on %s: machine waits a second\t%.0f\twaits/s\n", where.c_str(),
                static_cast<double>(r.waits) / r.seconds);
    std::printf("full redraw on %s: CPU while sending\t%.2f\t%% of a core\n", where.c_str(),
                100.0 * r.cpu_seconds / r.seconds);
    if (r.segments >= 0)
        std::printf("full redraw on %s: TCP segments per 4 ms while sending\t%.2f\tsegments\n", where.c_str(),
                    static_cast<double>(r.segments) / (r.seconds / 0.004));
    return r.complete;
}

constexpr line_kind line_kinds[] = {line_kind::tty, line_kind::tcp, line_kind::telnet, line_kind::fd};
constexpr int line_kind_count = sizeof line_kinds / sizeof line_kinds[0];

// A child process measuring one slow row; its figures come back through
// a pipe so that they print in order once it is done.
struct slow_row {
    pid_t pid = -1;
    int output = -1;
};

slow_row start_slow_row(line_kind kind, unsigned bits_per_second) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        const bool ok = report_pace(kind, bits_per_second, REDRAW_BYTES, "full redraw");
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return {};
    }
    return {pid, ends[0]};
}

bool finish_slow_row(const slow_row& row) {
    if (row.pid < 0) {
        std::fprintf(stderr, "bench_line_pace: could not start a 300 bit/s row\n");
        return false;
    }
    char buffer[512];
    ssize_t got;
    while ((got = read(row.output, buffer, sizeof buffer)) > 0)
        std::fwrite(buffer, 1, static_cast<std::size_t>(got), stdout);
    close(row.output);
    int status = 0;
    return waitpid(row.pid, &status, 0) == row.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    slow_row slow_rows[line_kind_count];
    for (int i = 0; i < line_kind_count; ++i)
        slow_rows[i] = start_slow_row(line_kinds[i], 300);
    bool ok = true;
    for (line_kind kind : line_kinds) {
        for (unsigned speed : {2400u, 9600u, 19200u, 38400u, 57600u}) {
            ok = report_pace(kind, speed, REDRAW_BYTES, "full redraw") && ok;
        }
    }
    for (line_kind kind : {line_kind::tty, line_kind::tcp}) {
        for (unsigned speed : {19200u, 57600u})
            ok = report_pace(kind, speed, STREAM_BYTES, "64 KiB") && ok;
    }
    ok = report_writes(line_kind::tcp, false, 57600) && ok;
    ok = report_writes(line_kind::tcp, true, 57600) && ok;
    ok = report_writes(line_kind::tty, true, 57600) && ok;
    for (const slow_row& row : slow_rows)
        ok = finish_slow_row(row) && ok;
    return ok ? 0 : 1;
}
