// The ends of the process that do not pass through the program's own end:
// a request from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT), handed to the
// program's termination handler at the next instruction boundary outside
// interrupt routines so that it can give the port back as its normal end
// does, and a crash. Whatever the process changed outside itself (the
// local terminal's modes, a tty line's settings) is given back on every
// one of these ways out.
#pragma once

#include "platform/os_services.h"

namespace host {

// What set_termination_handler (platform/os_services.h) installs: the
// program's handler, which a request from now on is handed to.
void install_termination_handler(termination_handler handler);

// Installs the handlers of the signals above and of the crash signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT). A crash gives everything
// back and then dies of its signal as before.
void install_end_handlers();

// Registers `restore`, run on every way out (a crash included) before the
// process ends. It must be async-signal-safe and harmless when run twice.
// At most a handful are kept; the console and each line register one.
void restore_at_any_end(void (*restore)());
// Runs every registered restore (async-signal-safe).
void restore_everything();

// From a signal handler (async-signal-safe): true when the request has been
// noted for the program's handler, named by `signal_number`; false when
// nobody will take it (no handler yet, or the handler already runs and the
// request is repeated), and the caller should end the process itself.
bool defer_termination_request(int signal_number);

// The caller's line could not be opened: the program's handler ends the
// session at the next boundary, as a hang-up would, rather than wait for a
// caller who cannot come. Nothing happens without a handler.
void end_for_unusable_line();

// Readable once a request has been noted since it was last drained (-1:
// no handlers installed): a machine's wait polls it, so that a request that
// comes just before the wait does not wait out the whole of it.
int termination_wake_fd();

// At a boundary outside interrupt routines: runs the program's handler
// once a request has been noted. True when it ran and returned: the
// machine then ends the program.
bool take_termination_request();

// True once a request from outside is ending the program: nobody waits
// for the output still queued, which is dropped.
bool ending_on_request();

}  // namespace host
