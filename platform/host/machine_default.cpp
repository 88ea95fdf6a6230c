// The machine a production program runs on. Kept in a file of its own so
// that a program that brings its own make_machine (the simulated
// whole-program runner, the test programs' quiet machine) replaces this
// one, which is weak for that.
#include <csignal>
#include <cstdlib>

#include "platform/host/console/console_device.h"
#include "platform/host/lines/wiring.h"
#include "platform/host/pc/machine.h"

namespace host {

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
