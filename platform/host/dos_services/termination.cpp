#include "platform/host/dos_services/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "platform/os_services.h"

namespace host {

namespace {

enum : int { NO_REQUEST = 0, REQUESTED = 1, HANDLING = 2 };

// The reason for a request: the signal's number, or LINE_UNUSABLE.
enum : int { LINE_UNUSABLE = -1 };

volatile sig_atomic_t request_state = NO_REQUEST;
volatile sig_atomic_t request_reason = 0;
volatile sig_atomic_t handler_installed = 0;
termination_handler installed_handler = nullptr;

constexpr unsigned request_grace_seconds = 1;
constexpr int max_restorers = 8;
void (*volatile restorers[max_restorers])() = {};
volatile sig_atomic_t restorer_count = 0;

// Written to when a request is noted: a machine about to sleep in poll()
// sees it readable even when the signal came just before the sleep.
int wake_pipe[2] = {-1, -1};

void wake_the_machine() {
    const int saved = errno;
    const char byte = 0;
    ssize_t ignored = write(wake_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

// SIGTERM, SIGHUP, SIGINT, SIGQUIT: the BBS or the sysop ends the door.
// The program takes the request at its next boundary and gives the port
// back; before it can (or when the request is repeated) the door ends
// here. The door ends with status 0 on every such way out.
void end_now(int) {
    restore_everything();
    _exit(0);
}

// The program gets one second to take the request at a boundary; a program
// that cannot (stuck in a wait that never ends, an interrupt storm) is
// ended here when the second is up.
void end_on_signal(int signal_number) {
    if (!defer_termination_request(signal_number)) {
        end_now(signal_number);
    }
    wake_the_machine();
    std::signal(SIGALRM, end_now);
    alarm(request_grace_seconds);
}

// A crash: give back what we changed, then die of the signal as before.
void restore_and_die(int signal_number) {
    restore_everything();
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install(void (*handler)(int), int flags, std::initializer_list<int> signals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    action.sa_flags = flags;
    for (int s : signals)
        sigaction(s, &action, nullptr);
}

const char* reason_text(int reason) {
    switch (reason) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case LINE_UNUSABLE: return "line could not be opened";
    default: return "request from outside";
    }
}

bool note_request(int reason) {
    if (!handler_installed || request_state != NO_REQUEST) {
        return false;
    }
    request_reason = reason;
    request_state = REQUESTED;
    return true;
}

}  // namespace

void install_end_handlers() {
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    install(end_on_signal, 0, {SIGTERM, SIGHUP, SIGINT, SIGQUIT});
    install(restore_and_die, SA_RESETHAND, {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT});
}

void restore_at_any_end(void (*restore)()) {
    for (int i = 0; i < restorer_count; ++i) {
        if (restorers[i] == restore) return;
    }
    if (restorer_count < max_restorers) {
        restorers[restorer_count] = restore;
        restorer_count = restorer_count + 1;
    }
}

void restore_everything() {
    for (int i = 0; i < restorer_count; ++i)
        restorers[i]();
}

bool defer_termination_request(int signal_number) {
    return note_request(signal_number);
}

void end_for_unusable_line() {
    note_request(LINE_UNUSABLE);
}

int termination_wake_fd() {
    return wake_pipe[0];
}

bool take_termination_request() {
    if (request_state != REQUESTED) {
        return false;
    }
    request_state = HANDLING;
    installed_handler(reason_text(request_reason));
    return true;
}

bool ending_on_request() {
    return request_state == HANDLING;
}

void install_termination_handler(termination_handler handler) {
    installed_handler = handler;
    handler_installed = handler != nullptr;
    request_state = NO_REQUEST;
}

}  // namespace host
