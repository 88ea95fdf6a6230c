// The editor's spine on the real clock, with the real binary: the CPU the
// main menu uses while it waits for a key, and how often it wakes (on the
// local console, and with a caller on COM1), the time from a caller's key
// (a control key, an arrow key) arriving on an unpaced line to the cursor
// placement the menu sends back, the same on paced lines beside the line's
// own time, the CPU a byte of a window redraw costs on that line, and what
// a paced 57600 bit/s line's redraws cost: wakes and CPU a second, and the
// TCP segments that carry them, beside the CPU of a process that sends the
// line's bytes alone on the same grid meanwhile.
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
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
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

    // Reads until nothing more has come for 200 ms: the rest of a screen
    // still on a paced line would otherwise be taken for the next answer.
    void settle() {
        for (std::size_t before = std::string::npos; before != seen.size();) {
            before = seen.size();
            read_some(200);
        }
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

// Where the menu puts the cursor back after a key that moves nothing.
const char MENU_CURSOR[] = "\x1b[3;1H";
const char ARROW_LEFT[] = "\x1b[D";

// Sends `key` `keys` times, each once the menu's answer to the last came,
// and keeps how long each answer took in milliseconds.
bool time_answers(endpoint& caller, const char* key, int keys, std::vector<double>& millis) {
    for (int n = 0; n < keys; ++n) {
        const std::size_t from = caller.seen.size();
        const auto sent_at = clock_type::now();
        caller.send(key);
        if (!caller.wait_for(MENU_CURSOR, from, 2000)) return false;
        millis.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - sent_at).count());
    }
    return true;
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
    // The left arrow at column 1 gets the same answer as Ctrl-A; what it
    // costs more is the escape sequence's reading.
    std::vector<double> arrow;
    if (!time_answers(caller, ARROW_LEFT, 200, arrow)) return false;
    print_spread("caller arrow key to whole cursor placement", arrow);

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

// The floor under a paced line's cost: a process that does nothing but
// sleep to each 4 ms mark and send what a line at `bytes_per_second`
// carried by then, to a caller read as the door's is. It runs beside the
// door, over the same seconds: what it uses is the kernel's share of a
// wake and a send on this machine at that time, which moves by a third
// from one run to the next here.
class floor_sender {
public:
    explicit floor_sender(double bytes_per_second) {
        int port = 0;
        const int listener = listen_on_a_free_port(port);
        if (listener < 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(listener);
            send_on_the_grid(connect_caller(port), bytes_per_second);
        }
        if (pid_ > 0) started_programs.push_back(pid_);
        // A sender that could not start or connect leaves no caller to wait for.
        pollfd connecting{listener, POLLIN, 0};
        if (pid_ > 0 && poll(&connecting, 1, 5000) == 1) caller_.fd = accept(listener, nullptr, nullptr);
        close(listener);
        if (caller_.fd < 0) return;
        reader_ = std::thread([this] {
            while (caller_.read_some(10)) {
            }
        });
        used_.emplace(pid_);
    }
    floor_sender(const floor_sender&) = delete;
    floor_sender& operator=(const floor_sender&) = delete;
    ~floor_sender() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (caller_.fd >= 0) close(caller_.fd);
    }

    // Its share of a core since it started; negative when it could not run.
    double cpu_percent() const { return used_ ? used_->cpu_percent() : -1; }

private:
    // The loopback port the kernel picked goes to `port`.
    static int listen_on_a_free_port(int& port) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
            return listener;
        }
        close(listener);
        return -1;
    }

    [[noreturn]] static void send_on_the_grid(int s, double bytes_per_second) {
        if (s < 0) _exit(1);
        const int set = epoll_create1(0);
        epoll_event watch{};
        watch.events = EPOLLIN;
        epoll_ctl(set, EPOLL_CTL_ADD, s, &watch);
        const std::string line(4096, 'a');
        double owed = 0;
        for (auto mark = clock_type::now();;) {
            mark += std::chrono::milliseconds(4);
            const auto left = std::max(mark - clock_type::now(), clock_type::duration::zero());
            const auto left_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec limit{static_cast<time_t>(left_ns / 1'000'000'000),
                                 static_cast<long>(left_ns % 1'000'000'000)};
            epoll_event ready;
            epoll_pwait2(set, &ready, 1, &limit, nullptr);
            owed += bytes_per_second * 0.004;
            const auto bytes = static_cast<std::size_t>(owed);
            owed -= static_cast<double>(bytes);
            if (send(s, line.data(), bytes, MSG_NOSIGNAL) != static_cast<ssize_t>(bytes)) _exit(1);
        }
    }

    pid_t pid_ = -1;
    endpoint caller_;
    std::thread reader_;
    std::optional<usage> used_;
};

// Window redraws one after the other on the paced line: what sending costs
// the program, beside the floor of the same line's traffic sent alone at
// the same time, and the TCP segments that bring it to the caller.
bool report_paced_redraws(endpoint& caller, pid_t pid) {
    if (!load_display_file(caller)) return false;
    const floor_sender alone(57600 / 10.0);
    const usage used(pid);
    const long segments_before = data_segments_in(caller.fd);
    for (int n = 0; n < 40; ++n) {
        if (redraw(caller) == 0) return false;
    }
    const double cpu = used.cpu_percent();
    const double alone_cpu = alone.cpu_percent();
    const double wakes = used.wakes_a_second();
    const double segments = static_cast<double>(data_segments_in(caller.fd) - segments_before) /
                            (used.seconds() / 0.004);
    std::printf("paced 57600 window redraws, CPU while sending\t%.2f\t%% of a core\n", cpu);
    std::printf("paced 57600 window redraws, the line's traffic sent alone on the 4 ms grid meanwhile, "
                "CPU\t%.2f\t%% of a core\n",
                alone_cpu);
    std::printf("paced 57600 window redraws, wakes while sending\t%.0f\twakes/s\n", wakes);
    std::printf("paced 57600 window redraws, TCP segments per 4 ms while sending\t%.2f\tsegments\n",
                segments);
    return true;
}

void print_spread_beside_line(const char* what, std::vector<double> millis, double line_ms) {
    print_spread(what, std::move(millis));
    std::printf("%s, the line's own time\t%.3f\tms\n", what, line_ms);
}

// Starts the program with a caller on a line paced at `speed` and brings
// it to the main menu, with the menu's last byte on the caller's side.
bool start_paced_at_menu(const std::string& binary, unsigned speed, running_program& program,
                         endpoint& caller) {
    const std::string node = make_node("COM1:", std::to_string(speed));
    const int port = free_tcp_port();
    program = start(binary, node, "tcp-listen:127.0.0.1:" + std::to_string(port));
    caller.fd = connect_caller(port);
    if (caller.fd < 0 || !caller.wait_for(SPLASH_READY)) return false;
    caller.send(" ");
    if (!caller.wait_for(MENU_READY)) return false;
    caller.settle();
    return true;
}

// A caller on a paced line at `speed`: a remote arrow key's answer at the
// menu, beside the time its bytes and the answer's take on the line.
bool bench_paced_arrow_key(const std::string& binary, unsigned speed, int keys) {
    running_program program;
    endpoint caller;
    if (!start_paced_at_menu(binary, speed, program, caller)) return false;
    std::vector<double> arrow;
    if (!time_answers(caller, ARROW_LEFT, keys, arrow)) return false;
    const std::string what = "paced " + std::to_string(speed) + " arrow key to whole answer";
    const std::size_t line_bytes = std::strlen(ARROW_LEFT) + std::strlen(MENU_CURSOR);
    print_spread_beside_line(what.c_str(), arrow, static_cast<double>(line_bytes) * frame_ms(speed));
    finish(program, caller);
    close(caller.fd);
    return true;
}

// A caller on a paced 57600 bit/s line: a cursor key's answer at the menu
// and a typed character's echo in text entry, each beside the time its
// bytes alone take on the line.
bool bench_paced_caller(const std::string& binary) {
    constexpr unsigned speed = 57600;
    running_program program;
    endpoint caller;
    if (!start_paced_at_menu(binary, speed, program, caller)) return false;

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
    caller.settle();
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
    for (const unsigned speed : {2400u, 57600u}) {
        if (!bench_paced_arrow_key(binary, speed, speed < 9600 ? 50 : 200)) {
            std::fprintf(stderr, "bench_spine: the arrow keys at %u bit/s did not get their answers\n",
                         speed);
            return 1;
        }
    }
    if (!bench_paced_caller(binary)) {
        std::fprintf(stderr, "bench_spine: the paced caller's run did not get its answers\n");
        return 1;
    }
    return 0;
}
