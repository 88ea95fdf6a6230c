#include "platform/host/termination.h"

#include <csignal>

#include "platform/dos.h"
#include "platform/host/machine.h"

namespace host {

namespace {

enum : int { NO_REQUEST = 0, REQUESTED = 1, HANDLING = 2 };

volatile sig_atomic_t request_state = NO_REQUEST;
volatile sig_atomic_t handler_installed = 0;
termination_handler installed_handler = nullptr;

}  // namespace

bool defer_termination_request() {
    if (!handler_installed || request_state != NO_REQUEST) {
        return false;
    }
    request_state = REQUESTED;
    return true;
}

void take_termination_request() {
    if (request_state != REQUESTED) {
        return;
    }
    request_state = HANDLING;
    installed_handler();
    machine().exit(0);
}

}  // namespace host

void set_termination_handler(termination_handler handler) {
    host::machine().boundary();
    host::installed_handler = handler;
    host::handler_installed = handler != nullptr;
    host::request_state = host::NO_REQUEST;
}
