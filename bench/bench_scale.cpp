// Many nodes on one machine: N doors, each in a node directory of its own
// with a caller on its own paced 57600 bit/s line, first idle at the main
// menu and then typing (a key every 200 ms per caller: arrow keys, control
// keys and window redraws). For each phase: the CPU all doors took
// together, their wakes a second (context switches), their memory (PSS),
// and the time from each key to its whole answer beside the time the
// answer's bytes alone take on the line. nano idles in N ptys beside them.
//
// The caller's line is a socket pair handed to the door as fd:3; the local
// console is a pty of its own. Settings, from the environment:
//   ORNAVEL_SCALE_NODES    the N to run, e.g. "10 50 100 250" (default "10 50")
//   ORNAVEL_SCALE_IDLE     seconds of the idle phase (default 10)
//   ORNAVEL_SCALE_TYPING   seconds of the typing phase (default 10)
//   ORNAVEL_SCALE_BEFORE   an earlier build's ornavel, measured the same way
//   ORNAVEL_SCALE_BEFORE_LABEL  what its rows are called (default "before")
//
// Usage: bench_scale [path of ornavel]   (default: this build's)
#include <fcntl.h>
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr unsigned LINE_SPEED = 57600;
constexpr double FRAME_MS = 10.0 * 1000.0 / LINE_SPEED;
constexpr auto KEY_INTERVAL = std::chrono::milliseconds(200);
constexpr auto START_TIMEOUT = std::chrono::seconds(60);

const char SPLASH_READY[] = "Press any key to continue";
const char MENU_READY[] = "(C)olorPreview";

// The keys a caller types, in turn. On the menu of an empty document every
// cursor key is answered by putting the cursor back on row 3, column 1;
// the redraw sends the window's 19 rows and then does the same.
struct key_kind {
    const char* name;
    std::string bytes;
    std::string answer_end;
};
const key_kind KEY_KINDS[] = {
    {"arrow key", "\x1b[C", "\x1b[3;1H"},
    {"control key", "\x04", "\x1b[3;1H"},
    {"redraw (R)", "r", "\x1b[21;1H\x1b[K\x1b[3;1H"},
};
const int KEY_CYCLE[] = {0, 1, 0, 1, 0, 1, 2};
constexpr int KIND_COUNT = sizeof KEY_KINDS / sizeof KEY_KINDS[0];
constexpr int CYCLE_LENGTH = sizeof KEY_CYCLE / sizeof KEY_CYCLE[0];

// What a program costs the machine, from the kernel's own account.
struct process_cost {
    double cpu_seconds = 0;  // scheduler run time, in nanoseconds' resolution
    long wakes = 0;          // context switches, voluntary and not
};

process_cost cost_of(pid_t pid) {
    process_cost cost;
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double run_ns = 0;
    schedstat >> run_ns;
    cost.cpu_seconds = run_ns / 1e9;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos) {
            cost.wakes += std::atol(line.c_str() + line.find(':') + 1);
        }
    }
    return cost;
}

long pss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
    }
    return 0;
}

struct program {
    pid_t pid = -1;
    int console = -1;  // the pty master
    int caller = -1;   // the caller's end of the line; -1 for nano
    std::string seen;  // what the caller received since its last key
    int keys_typed = 0;
    int waiting_kind = -1;  // the key whose answer is still coming
    clock_type::time_point sent_at;
    clock_type::time_point next_key_at;
};

std::vector<std::string> scratch_dirs;
std::vector<pid_t> running;

void end_program(pid_t pid) {
    if (pid <= 0) return;  // never started: kill() would take 0 or -1 as every process
    kill(pid, SIGTERM);
    for (int tries = 0; tries < 200; ++tries) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void clean_up() {
    for (const pid_t pid : running)
        end_program(pid);
    running.clear();
    for (const std::string& dir : scratch_dirs) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    scratch_dirs.clear();
}

std::string make_scratch_dir() {
    char pattern[] = "/tmp/ornavel-scale-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return "";
    scratch_dirs.emplace_back(dir);
    return dir;
}

void close_on_exec(int fd) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Starts `argv[0]` in `dir` on a pty of its own; with `line` >= 0 that
// descriptor is its fd 3.
program start_in_pty(const std::string& dir, const std::vector<std::string>& argv, int line) {
    program started;
    winsize size{25, 80, 0, 0};
    started.pid = forkpty(&started.console, nullptr, nullptr, &size);
    if (started.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (line >= 0) {
            if (line == 3) {
                fcntl(3, F_SETFD, 0);
            } else if (dup2(line, 3) != 3) {
                _exit(127);
            }
        }
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (started.pid > 0) {
        close_on_exec(started.console);
        running.push_back(started.pid);
    }
    return started;
}

program start_door(const std::string& binary) {
    const std::string node = make_scratch_dir();
    std::ofstream(node + "/door.sav") << "COM1:\r\n" << LINE_SPEED << "\r\n";
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    setenv("ORNAVEL_COM1", "fd:3", 1);
    setenv("ORNAVEL_DRIVE_C", ".", 1);
    program door = start_in_pty(node, {binary}, pair[1]);
    close(pair[1]);
    door.caller = pair[0];
    return door;
}

program start_nano() {
    const std::string dir = make_scratch_dir();
    setenv("TERM", "xterm", 1);
    return start_in_pty(dir, {"nano", "notes.txt"}, -1);
}

void drain(int fd, std::string* into) {
    char buffer[8192];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0 && into != nullptr) into->append(buffer, static_cast<std::size_t>(got));
}

// Reads whatever every program sent until `until`, or until `done()`
// holds; on_caller_bytes runs for each door that received something.
template <typename Done, typename OnBytes>
bool pump(std::vector<program>& programs, clock_type::time_point until, Done done, OnBytes on_caller_bytes) {
    std::vector<pollfd> fds;
    std::vector<std::pair<program*, bool>> owners;  // the program, and whether it is its caller end
    for (program& p : programs) {
        fds.push_back({p.console, POLLIN, 0});
        owners.emplace_back(&p, false);
        if (p.caller >= 0) {
            fds.push_back({p.caller, POLLIN, 0});
            owners.emplace_back(&p, true);
        }
    }
    while (!done()) {
        const auto now = clock_type::now();
        if (now >= until) return false;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now);
        timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                         static_cast<long>(left.count() % 1000000000)};
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0) return false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            program& p = *owners[i].first;
            if (!owners[i].second) {
                drain(fds[i].fd, nullptr);
                continue;
            }
            drain(fds[i].fd, &p.seen);
            on_caller_bytes(p);
        }
    }
    return true;
}

bool all_have_seen(std::vector<program>& doors, const char* text) {
    return std::all_of(doors.begin(), doors.end(),
                       [text](const program& d) { return d.seen.find(text) != std::string::npos; });
}

bool bring_to_menu(std::vector<program>& doors) {
    const auto no_op = [](program&) {};
    if (!pump(
            doors, clock_type::now() + START_TIMEOUT, [&] { return all_have_seen(doors, SPLASH_READY); },
            no_op))
        return false;
    for (program& door : doors) {
        door.seen.clear();
        if (write(door.caller, " ", 1) != 1) return false;
    }
    if (!pump(
            doors, clock_type::now() + START_TIMEOUT, [&] { return all_have_seen(doors, MENU_READY); },
            no_op))
        return false;
    // The rest of the menu is still on the paced lines; none of it may be
    // counted as the first key's answer or the idle phase's work.
    pump(
        doors, clock_type::now() + std::chrono::seconds(1), [] { return false; }, no_op);
    return true;
}

struct phase_figures {
    double cpu_percent = 0;  // of one core, all programs together
    double wakes_per_second = 0;
    long pss_kib = 0;  // all programs together, at the phase's end
};

std::vector<process_cost> costs_of(const std::vector<program>& programs) {
    std::vector<process_cost> costs;
    for (const program& p : programs)
        costs.push_back(cost_of(p.pid));
    return costs;
}

phase_figures figures_since(const std::vector<program>& programs, const std::vector<process_cost>& before,
                            double seconds) {
    phase_figures figures;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const process_cost now = cost_of(programs[i].pid);
        figures.cpu_percent += 100.0 * (now.cpu_seconds - before[i].cpu_seconds) / seconds;
        figures.wakes_per_second += static_cast<double>(now.wakes - before[i].wakes) / seconds;
        figures.pss_kib += pss_kib(programs[i].pid);
    }
    return figures;
}

// Lets every program sit for `seconds` with nobody typing.
phase_figures idle(std::vector<program>& programs, double seconds) {
    const std::vector<process_cost> before = costs_of(programs);
    const auto start = clock_type::now();
    pump(
        programs,
        start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds)),
        [] { return false; }, [](program&) {});
    return figures_since(programs, before, std::chrono::duration<double>(clock_type::now() - start).count());
}

struct key_timings {
    std::vector<double> millis[KIND_COUNT];
    std::size_t answer_bytes[KIND_COUNT] = {};
    int unanswered = 0;
};

void send_next_key(program& door) {
    const int kind = KEY_CYCLE[door.keys_typed % CYCLE_LENGTH];
    const std::string& bytes = KEY_KINDS[kind].bytes;
    door.seen.clear();
    door.sent_at = clock_type::now();
    door.waiting_kind = kind;
    ++door.keys_typed;
    if (write(door.caller, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        door.waiting_kind = -1;
    }
}

// Every caller types a key every 200 ms, the callers spread evenly over
// the interval; a key whose answer has not come yet holds the next back.
phase_figures type(std::vector<program>& doors, double seconds, key_timings& timings) {
    const std::vector<process_cost> before = costs_of(doors);
    const auto start = clock_type::now();
    const auto end = start +
                     std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
    for (std::size_t i = 0; i < doors.size(); ++i)
        doors[i].next_key_at = start + KEY_INTERVAL * static_cast<long>(i) / static_cast<long>(doors.size());
    bool answered = false;
    const auto record_answer = [&](program& door) {
        if (door.waiting_kind < 0) return;
        const key_kind& kind = KEY_KINDS[door.waiting_kind];
        if (door.seen.size() < kind.answer_end.size() ||
            door.seen.compare(door.seen.size() - kind.answer_end.size(), std::string::npos,
                              kind.answer_end) != 0)
            return;
        const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - door.sent_at).count();
        timings.millis[door.waiting_kind].push_back(ms);
        timings.answer_bytes[door.waiting_kind] = door.seen.size();
        door.waiting_kind = -1;
        answered = true;
    };
    for (auto now = start; now < end; now = clock_type::now()) {
        auto next = end;
        for (program& door : doors) {
            if (door.waiting_kind < 0 && door.next_key_at <= now) {
                send_next_key(door);
                door.next_key_at += KEY_INTERVAL;
            }
            if (door.waiting_kind < 0) next = std::min(next, door.next_key_at);
        }
        answered = false;
        pump(
            doors, next, [&] { return answered; }, record_answer);
    }
    for (const program& door : doors)
        timings.unanswered += door.waiting_kind >= 0 ? 1 : 0;
    return figures_since(doors, before, std::chrono::duration<double>(clock_type::now() - start).count());
}

double percentile(std::vector<double> values, int percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

void print_row(const std::string& name, double value, int decimals, const char* unit) {
    std::printf("%s\t%.*f\t%s\n", name.c_str(), decimals, value, unit);
}

void print_phase(const std::string& what, const phase_figures& figures) {
    print_row(what + ": CPU, all together", figures.cpu_percent, 3, "% of a core");
    print_row(what + ": wakes", figures.wakes_per_second, 1, "wakes/s");
    print_row(what + ": PSS, all together", static_cast<double>(figures.pss_kib), 0, "KiB");
}

void print_timings(const std::string& what, const key_timings& timings) {
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
        const std::string name = what + ", " + KEY_KINDS[kind].name + " to whole answer";
        print_row(name + ", median", percentile(timings.millis[kind], 50), 3, "ms");
        print_row(name + ", 99th percentile", percentile(timings.millis[kind], 99), 3, "ms");
        const std::size_t line_bytes = KEY_KINDS[kind].bytes.size() + timings.answer_bytes[kind];
        print_row(name + ", the line's own time (key and answer)", static_cast<double>(line_bytes) * FRAME_MS,
                  3, "ms");
    }
    print_row(what + ": keys still unanswered at the end", timings.unanswered, 0, "keys");
}

void end_all(std::vector<program>& programs) {
    for (program& p : programs) {
        end_program(p.pid);
        running.erase(std::remove(running.begin(), running.end(), p.pid), running.end());
        close(p.console);
        if (p.caller >= 0) close(p.caller);
    }
    programs.clear();
}

struct settings {
    std::vector<int> nodes;
    double idle_seconds;
    double typing_seconds;
};

double seconds_from(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atof(text) > 0 ? std::atof(text) : fallback;
}

settings read_settings() {
    settings s;
    const char* nodes = std::getenv("ORNAVEL_SCALE_NODES");
    std::istringstream list(nodes != nullptr ? nodes : "10 50");
    for (int n; list >> n;)
        if (n > 0) s.nodes.push_back(n);
    s.idle_seconds = seconds_from("ORNAVEL_SCALE_IDLE", 10);
    s.typing_seconds = seconds_from("ORNAVEL_SCALE_TYPING", 10);
    return s;
}

bool nano_found() {
    return std::system("command -v nano >/dev/null 2>&1") == 0;
}

bool bench_doors(const std::string& binary, const std::string& label, int n, const settings& s) {
    std::vector<program> doors;
    for (int i = 0; i < n; ++i)
        doors.push_back(start_door(binary));
    const bool started = std::all_of(doors.begin(), doors.end(), [](const program& d) { return d.pid > 0; });
    if (!started || !bring_to_menu(doors)) {
        std::fprintf(stderr, "bench_scale: not every one of %d doors of %s reached its menu\n", n,
                     binary.c_str());
        end_all(doors);
        clean_up();
        return false;
    }
    char what[128];
    std::snprintf(what, sizeof what, "scale %s, %d doors paced at %u, idle %.0f s", label.c_str(), n,
                  LINE_SPEED, s.idle_seconds);
    print_phase(what, idle(doors, s.idle_seconds));
    key_timings timings;
    std::snprintf(what, sizeof what, "scale %s, %d doors paced at %u, typing %.0f s", label.c_str(), n,
                  LINE_SPEED, s.typing_seconds);
    print_phase(what, type(doors, s.typing_seconds, timings));
    print_timings(what, timings);
    end_all(doors);
    clean_up();
    return true;
}

void bench_nano(int n, const settings& s) {
    std::vector<program> editors;
    for (int i = 0; i < n; ++i)
        editors.push_back(start_nano());
    // Let every nano draw its screen before the count starts.
    pump(
        editors, clock_type::now() + std::chrono::seconds(2), [] { return false; }, [](program&) {});
    char what[128];
    std::snprintf(what, sizeof what, "scale nano, %d in ptys, idle %.0f s", n, s.idle_seconds);
    print_phase(what, idle(editors, s.idle_seconds));
    end_all(editors);
    clean_up();
}

std::string this_builds_binary(int argc, char** argv) {
    if (argc > 1) return argv[1];
    return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "ornavel").string();
}

}  // namespace

int main(int argc, char** argv) {
    std::atexit(clean_up);
    signal(SIGPIPE, SIG_IGN);
    const settings s = read_settings();
    std::vector<std::pair<std::string, std::string>> binaries{{"this build", this_builds_binary(argc, argv)}};
    if (const char* before = std::getenv("ORNAVEL_SCALE_BEFORE"); before != nullptr && *before != '\0') {
        const char* label = std::getenv("ORNAVEL_SCALE_BEFORE_LABEL");
        binaries.emplace_back(label != nullptr && *label != '\0' ? label : "before", before);
    }
    const bool with_nano = nano_found();
    if (!with_nano) std::fprintf(stderr, "bench_scale: no nano here, so no figures beside the doors'\n");
    bool all_ran = true;
    const auto run_start = clock_type::now();
    for (const int n : s.nodes) {
        for (const auto& [label, binary] : binaries)
            all_ran = bench_doors(binary, label, n, s) && all_ran;
        if (with_nano) bench_nano(n, s);
        std::fflush(stdout);
    }
    print_row("scale: the whole run", std::chrono::duration<double>(clock_type::now() - run_start).count(), 0,
              "s");
    return all_ran ? 0 : 1;
}
