// The editor's spine on the real clock, with the real binary: the CPU the
// main menu uses while it waits for a key, and how often it wakes (on the
// local console, and with a caller on COM1), the time from a caller's byte
// arriving on an unpaced line to the cursor placement the menu sends back,
// the CPU a byte of a window redraw costs on that line, and what a paced
// 57600 bit/s line's redraws cost: wakes and CPU a second, and the TCP
// segments that carry them.
//
// The program runs on a pty of its own in a scratch node directory; the
// caller is a TCP connection to 127.0.0.1.
//
// Usage: bench_spine [idle seconds (default 60)] [path of ornavel]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

const char MENU_READY[] = "(C)olorPreview";
const char SPLASH_READY[] = "Press any key to continue";

// One end we talk to the program through: its pty, or the caller's socket.
struct endpoint {
    int fd = -1;
    std::string seen;

    // Reads what is there for up to `timeout_ms`; false on end of input.
    bool read_some(int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return true;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    bool wait_for(const std::string& text, std::size_t from = 0, int timeout_ms = 10000) {
        const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
        while (seen.find(text, from) == std::string::npos) {
            if (clock_type::now() > deadline || !read_some(10)) return false;
        }
        return true;
    }

    void send(const std::string& bytes) const {
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            std::perror("write");
        }
    }
};

struct running_program {
    pid_t pid = -1;
    endpoint console;
};

// What the runs started, ended and removed on the way out however a run
// went: a run that stops half way leaves no program waiting on its pty.
std::vector<pid_t> started_programs;
std::vector<std::string> node_dirs;

void clean_up() {
    for (const pid_t pid : started_programs) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
        }
    }
    for (const std::string& dir : node_dirs) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

std::string find_binary(int argc, char** argv) {
    if (argc > 2) return argv[2];
    return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "ornavel").string();
}

// A display file that fills every row of the window to its last column.
void write_full_display_file(const std::string& dir) {
    std::filesystem::create_directories(dir + "/WC30/DISP");
    std::ofstream file(dir + "/WC30/DISP/DOORS.BBS");
    for (int line = 0; line < 50; ++line)
        file << std::string(79, static_cast<char>('a' + line % 26)) << "\r\n";
}

std::string make_node(const std::string& port_line, const std::string& speed_line) {
    char pattern[] = "/tmp/ornavel-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    node_dirs.push_back(dir);
    std::ofstream(dir + "/door.sav") << port_line << "\r\n" << speed_line << "\r\n";
    write_full_display_file(dir);
    return dir;
}

running_program start(const std::string& binary, const std::string& node, const std::string& com1) {
    running_program program;
    winsize size{25, 80, 0, 0};
    program.pid = forkpty(&program.console.fd, nullptr, nullptr, &size);
    if (program.pid == 0) {
        if (chdir(node.c_str()) != 0) _exit(127);
        setenv("ORNAVEL_DRIVE_C", ".", 1);
        if (!com1.empty()) setenv("ORNAVEL_COM1", com1.c_str(), 1);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    started_programs.push_back(program.pid);
    return program;
}

// The CPU time a running process has had, from the scheduler's own
// account in nanoseconds: clock ticks (10 ms) could not tell an idle
// program from one that wakes a hundred times a second.
// Its wakes are the times it gave up the CPU to wait, its voluntary
// context switches: a loaded machine's preemptions are not the program's.
struct scheduler_account {
    double cpu_seconds = 0;
    double wakes = 0;
};

double voluntary_switches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string field = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, field.size(), field) == 0) return std::atof(line.c_str() + field.size());
    }
    return 0;
}

scheduler_account account_of(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double run_ns = 0;
    schedstat >> run_ns;
    return {run_ns / 1e9, voluntary_switches(pid)};
}

// What a process used over a stretch of time: the share of a core and its
// wakes a second.
struct usage {
    pid_t pid;
    scheduler_account start;
    clock_type::time_point since;

    explicit usage(pid_t of) : pid(of), start(account_of(of)), since(clock_type::now()) {}
    double seconds() const { return std::chrono::duration<double>(clock_type::now() - since).count(); }
    double cpu_percent() const {
        return 100.0 * (account_of(pid).cpu_seconds - start.cpu_seconds) / seconds();
    }
    double wakes_a_second() const { return (account_of(pid).wakes - start.wakes) / seconds(); }
};

// Keeps reading `ends` (so that nothing blocks on a full pty) for
// `seconds` and prints what the program used meanwhile.
void report_idle(pid_t pid, std::vector<endpoint*> ends, double seconds, const char* where) {
    const usage used(pid);
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (clock_type::now() < deadline) {
        for (endpoint* end : ends)
            end->read_some(50);
    }
    std::printf("menu idle CPU, %s (%.0f s)\t%.3f\t%% of a core\n", where, seconds, used.cpu_percent());
    std::printf("menu idle wakes, %s (%.0f s)\t%.2f\twakes/s\n", where, seconds, used.wakes_a_second());
}

void finish(running_program& program, endpoint& keys) {
    const std::size_t from = keys.seen.size();
    keys.send("X");
    keys.wait_for("Continue? (Y/N)", from);
    keys.send("Y");
    int status = 0;
    for (int tries = 0; tries < 500 && waitpid(program.pid, &status, WNOHANG) == 0; ++tries) {
        program.console.read_some(10);
        keys.read_some(0);
    }
    close(program.console.fd);
}

void print_spread(const char* what, std::vector<double> millis) {
    std::sort(millis.begin(), millis.end());
    std::printf("%s, median\t%.3f\tms\n", what, millis[millis.size() / 2]);
    std::printf("%s, 99th percentile\t%.3f\tms\n", what, millis[millis.size() * 99 / 100]);
}

int free_tcp_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

int connect_caller(int port) {
    for (int tries = 0; tries < 500; ++tries) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const int on = 1;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return s;
        }
        close(s);
        usleep(10000);
    }
    return -1;
}

double frame_ms(unsigned bits_per_second) {
    return 10.0 * 1000.0 / bits_per_second;
}

// Loads the node's display file and waits until its window is drawn.
bool load_display_file(endpoint& caller) {
    const std::size_t from = caller.seen.size();
    caller.send("L");
    if (!caller.wait_for("Continue? (Y/N)", from)) return false;
    caller.send("Y");
    return caller.wait_for(std::string(79, 'a'), from) && caller.wait_for(MENU_READY, from);
}

// `R` at the menu redraws the window, the cursor put back at its end;
// returns the bytes the redraw took (0: it did not come).
std::size_t redraw(endpoint& caller) {
    const std::size_t from = caller.seen.size();
    caller.send("R");
    if (!caller.wait_for("\x1b[21;1H", from, 5000)) return 0;
    const std::size_t last_row = caller.seen.find("\x1b[21;1H", from);
    if (!caller.wait_for("\x1b[3;1H", last_row, 5000)) return 0;
    return caller.seen.size() - from;
}

long data_segments_in(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
    return static_cast<long>(info.tcpi_data_segs_in);
}

bool bench_local(const std::string& binary, double idle) {
    const std::string node = make_node("COM0:", "0");
    running_program program = start(binary, node, "");
    endpoint& console = program.console;
    if (!console.wait_for(SPLASH_READY)) return false;
    console.send(" ");
    if (!console.wait_for(MENU_READY)) return false;
    report_idle(program.pid, {&console}, idle, "local console");
    finish(program, console);
    return true;
}

bool bench_caller(const std::string& binary, double idle) {
    const std::string node = make_node("COM1:", "38400");
    const int port = free_tcp_port();
    running_program program = start(binary, node, "tcp-listen:127.0.0.1:" + std::to_string(port) + ",nopace");
    endpoint caller;
    // The splash went out before the caller was connected; it still waits
    // for a key.
    caller.fd = connect_caller(port);
    if (caller.fd < 0 || !program.console.wait_for("Done")) return false;
    caller.send(" ");
    if (!caller.wait_for(MENU_READY)) return false;
    report_idle(program.pid, {&program.console, &caller}, idle, "caller on COM1");

    // Ctrl-A at column 1 moves nothing: the menu's only answer is to put
    // the cursor back, ESC [3;1H.
    // The first byte back and the whole sequence are timed apart: small
    // writes that follow the first can wait on the TCP stack.
    std::vector<double> first_byte;
    std::vector<double> whole;
    for (int n = 0; n < 200; ++n) {
        const std::size_t from = caller.seen.size();
        const auto sent_at = clock_type::now();
        caller.send("\x01");
        if (!caller.wait_for("\x1b", from, 2000)) return false;
        first_byte.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - sent_at).count());
        if (!caller.wait_for("\x1b[3;1H", from, 2000)) return false;
        whole.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - sent_at).count());
    }
    print_spread("caller byte to first byte back", first_byte);
    print_spread("caller byte to whole cursor placement", whole);

    if (!load_display_file(caller)) return false;
    const usage used(program.pid);
    std::size_t bytes = 0;
    for (int n = 0; n < 200; ++n) {
        const std::size_t sent = redraw(caller);
        if (sent == 0) return false;
        bytes += sent;
    }
    std::printf("unpaced window redraw, CPU per byte sent\t%.0f\tns\n",
                used.cpu_percent() / 100.0 * used.seconds() * 1e9 / static_cast<double>(bytes));
    finish(program, caller);
    close(caller.fd);
    return true;
}

// Window redraws one after the other on the paced line: what sending costs
// the program, and the TCP segments that bring it to the caller.
bool report_paced_redraws(endpoint& caller, pid_t pid) {
    if (!load_display_file(caller)) return false;
    const usage used(pid);
    const long segments_before = data_segments_in(caller.fd);
    for (int n = 0; n < 20; ++n) {
        if (redraw(caller) == 0) return false;
    }
    std::printf("paced 57600 window redraws, CPU while sending\t%.2f\t%% of a core\n", used.cpu_percent());
    std::printf("paced 57600 window redraws, wakes while sending\t%.0f\twakes/s\n", used.wakes_a_second());
    std::printf("paced 57600 window redraws, TCP segments per 4 ms while sending\t%.2f\tsegments\n",
                static_cast<double>(data_segments_in(caller.fd) - segments_before) /
                    (used.seconds() / 0.004));
    return true;
}

void print_spread_beside_line(const char* what, std::vector<double> millis, double line_ms) {
    print_spread(what, std::move(millis));
    std::printf("%s, the line's own time\t%.3f\tms\n", what, line_ms);
}

// A caller on a paced 57600 bit/s line: a cursor key's answer at the menu
// and a typed character's echo in text entry, each beside the time its
// bytes alone take on the line.
bool bench_paced_caller(const std::string& binary) {
    constexpr unsigned speed = 57600;
    const std::string node = make_node("COM1:", std::to_string(speed));
    const int port = free_tcp_port();
    running_program program = start(binary, node, "tcp-listen:127.0.0.1:" + std::to_string(port));
    endpoint caller;
    caller.fd = connect_caller(port);
    if (caller.fd < 0 || !caller.wait_for(SPLASH_READY)) return false;
    caller.send(" ");
    if (!caller.wait_for(MENU_READY)) return false;

    // Ctrl-A at column 1: the answer is the cursor placement ESC [3;1H.
    std::vector<double> cursor_key;
    std::size_t answer_bytes = 0;
    for (int n = 0; n < 200; ++n) {
        const std::size_t from = caller.seen.size();
        const auto sent_at = clock_type::now();
        caller.send("\x01");
        if (!caller.wait_for("\x1b[3;1H", from, 2000)) return false;
        cursor_key.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - sent_at).count());
        answer_bytes = caller.seen.size() - from;
    }
    print_spread_beside_line("paced 57600 cursor key to whole answer", cursor_key,
                             static_cast<double>(answer_bytes) * frame_ms(speed));

    // Text entry on a line opened above the end marker; each character's
    // echo ends with the cursor placed behind it. The line stays within
    // the window's 80 columns, beyond which every key redraws it.
    constexpr int typed_keys = 70;
    const std::size_t legend_from = caller.seen.size();
    caller.send("m");
    if (!caller.wait_for("(Ctrl Q) Main Menu", legend_from)) return false;
    caller.send("\r\x1b[A");
    if (!caller.wait_for("\x1b[3;1H", legend_from)) return false;
    // The window is redrawn below the new line: let it finish first.
    for (std::size_t before = 0; before != caller.seen.size();) {
        before = caller.seen.size();
        caller.read_some(200);
    }
    std::vector<double> typed;
    for (int n = 0; n < typed_keys; ++n) {
        const std::size_t from = caller.seen.size();
        const auto sent_at = clock_type::now();
        caller.send("x");
        if (!caller.wait_for("\x1b[3;" + std::to_string(n + 2) + "H", from, 2000)) return false;
        typed.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - sent_at).count());
        answer_bytes = caller.seen.size() - from;
    }
    print_spread_beside_line("paced 57600 typed character to whole echo", typed,
                             static_cast<double>(answer_bytes) * frame_ms(speed));
    const std::size_t menu_from = caller.seen.size();
    caller.send("\x11");
    if (!caller.wait_for(MENU_READY, menu_from) || !report_paced_redraws(caller, program.pid)) return false;
    finish(program, caller);
    close(caller.fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const double idle = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::string binary = find_binary(argc, argv);
    std::atexit(clean_up);
    if (!bench_local(binary, idle)) {
        std::fprintf(stderr, "bench_spine: the local run did not reach the menu\n");
        return 1;
    }
    if (!bench_caller(binary, idle)) {
        std::fprintf(stderr, "bench_spine: the caller's run did not reach the menu\n");
        return 1;
    }
    if (!bench_paced_caller(binary)) {
        std::fprintf(stderr, "bench_spine: the paced caller's run did not get its answers\n");
        return 1;
    }
    return 0;
}
