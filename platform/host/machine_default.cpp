// The machine a production program runs on. Kept in a file of its own so
// that a program that brings its own make_machine (the simulated
// whole-program runner) does not link this one.
#include <csignal>
#include <cstdlib>

#include "platform/host/command_line.h"
#include "platform/host/console_device.h"
#include "platform/host/machine.h"
#include "platform/host/wiring.h"

namespace host {

namespace {

// Before the program's own objects are built, the first of which reads
// the drop file: --help and a refused command line end the process before
// anything is read, written or drawn. The C library hands constructors
// the program's arguments.
__attribute__((constructor(101))) void follow_command_line(int argc, char** argv, char**) {
    obey_command_line(argc, argv);
}

}  // namespace

__attribute__((weak)) std::unique_ptr<Machine> make_machine() {
    // A caller hanging up mid-write must not kill the door; the line sees
    // the error instead.
    std::signal(SIGPIPE, SIG_IGN);
    auto m = std::make_unique<Machine>();
    if (caller_on_stdio([](const char* name) { return std::getenv(name); })) {
        m->console().use_error_stream_only();
    } else {
        m->console().use_terminal();
    }
    wire_from_environment(*m);
    return m;
}

}  // namespace host
