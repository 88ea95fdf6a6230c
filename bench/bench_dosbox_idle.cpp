// The host CPU that DOSBox spends while ORNAVEL.EXE waits for a key in its
// main menu: locally (ORNKEYS.EXE, the program with scripted keys, whose
// script ends at the menu) and with a caller on COM1, beside DOSBox
// waiting in DOS's own key wait (PAUSE, the wait its prompt makes too).
// Each is measured under the tests' settings (as many cycles as the host
// gives) and under DOSBox's default CPU settings, where DOSBox itself
// sleeps while DOS waits: the program should cost no more than DOS does
// under either. Each figure is the DOSBox process's user + system time
// over a few seconds of wall time.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/dos/dosbox_run.h"

namespace {

constexpr int MEASURE_SECONDS = 5;

double cpu_seconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {  // field 3 is the state
        if (index == 14) user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void pause_for(std::chrono::milliseconds duration) {
    poll(nullptr, 0, static_cast<int>(duration.count()));
}

// Percent of one host core over the next few seconds.
double cpu_share(int pid) {
    pause_for(std::chrono::seconds(1));  // past the start-up work
    double start = cpu_seconds(pid);
    pause_for(std::chrono::seconds(MEASURE_SECONDS));
    return (cpu_seconds(pid) - start) * 100.0 / MEASURE_SECONDS;
}

// Settings added after the tests' own; a later value wins.
struct settings {
    const char* suffix;
    const char* config;
};

constexpr settings tests_settings{"", ""};
// The values DOSBox ships with, in place of the tests' cycles=max and
// normal priority; the devices stay off as for the tests.
constexpr settings default_settings{", DOSBox default CPU settings",
                                    "[sdl]\npriority=higher,normal\n[cpu]\ncore=auto\ncycles=auto\n"};

void report(const char* name, const settings& under, std::optional<double> percent) {
    if (percent)
        std::printf("%s%s\t%.1f\t%% of a core\n", name, under.suffix, *percent);
    else
        std::printf("%s%s\tfailed\t-\n", name, under.suffix);
}

std::optional<double> local_menu(const settings& under) {
    dos::DosboxRun run;
    run.install("ORNKEYS.EXE");
    run.write_file("KEYS.IN", " ");  // leaves the splash, then no more keys
    run.start({"ORNKEYS"}, dos::Serial::none, under.config);
    for (int tries = 0; tries < 300 && !run.file_exists("SCREEN00.BIN"); ++tries)
        pause_for(std::chrono::milliseconds(100));
    if (!run.file_exists("SCREEN00.BIN")) return std::nullopt;
    return cpu_share(run.pid());
}

std::optional<double> remote_menu(const settings& under) {
    dos::DosboxRun run;
    run.install("ORNAVEL.EXE");
    run.install("DOSCHECK.EXE");
    run.write_file("DOOR.SAV", "COM1:\r\n9600\r\n");
    run.start({"DOSCHECK DIAL", "ORNAVEL"}, dos::Serial::wired, under.config);
    dos::Caller caller = run.accept_caller();
    caller.send("!");
    if (!caller.read_until("Press any key to continue")) return std::nullopt;
    caller.send(" ");
    if (!caller.read_until("(C)olorPreview")) return std::nullopt;
    return cpu_share(run.pid());
}

std::optional<double> dos_pause(const settings& under) {
    dos::DosboxRun run;
    run.start({"PAUSE"}, dos::Serial::none, under.config);
    pause_for(std::chrono::seconds(1));
    return cpu_share(run.pid());
}

}  // namespace

int main() {
    if (dos::dosbox_program().empty()) {
        std::printf("dosbox is not installed: no DOSBox figures\n");
        return 0;
    }
    for (const settings& under : {tests_settings, default_settings}) {
        report("dosbox_menu_idle_local", under, local_menu(under));
        report("dosbox_menu_idle_remote", under, remote_menu(under));
        report("dosbox_dos_pause_idle", under, dos_pause(under));
    }
    return 0;
}
