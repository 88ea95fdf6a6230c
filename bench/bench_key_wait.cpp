// What a program waiting for a key costs: the CPU time (user + system) a
// process spends in a key-wait loop on the real clock, as a share of one
// core, and how often it wakes. The loop is the door's: the time of day
// (its inactivity limit counts seconds), key_waiting(), then the idle
// instruction. Standard input is a pipe nobody writes to, so no key ever
// comes.
//
// Usage: bench_key_wait [seconds]   (default 10)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/host/console/console_device.h"
#include "platform/host/pc/machine.h"
#include "platform/os_services.h"

namespace {

double cpu_seconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    double wait_seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    int silent[2];
    if (pipe(silent) != 0) return 1;
    auto m = std::make_unique<host::Machine>();
    m->console().use_terminal(silent[0], 1, 2);
    host::Machine* machine = m.get();
    host::install_machine(std::move(m));

    host::nanoseconds end = machine->now() + static_cast<host::nanoseconds>(wait_seconds * 1e9);
    double cpu_before = cpu_seconds();
    long passes = 0;
    while (machine->now() < end) {
        get_time_of_day();
        if (key_waiting()) read_key();
        wait_for_interrupt();
        ++passes;
    }
    double cpu = cpu_seconds() - cpu_before;
    std::printf("key wait CPU (%.0f s on the real clock)\t%.3f\t%% of a core\n", wait_seconds,
                100.0 * cpu / wait_seconds);
    std::printf("key wait passes per second\t%.1f\tpasses/s\n", static_cast<double>(passes) / wait_seconds);
    return 0;
}
