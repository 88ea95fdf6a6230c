// The ends of the program on DOS: the one way out, which undoes what
// start-up changed, and the termination hook, which nothing ever calls.
#include "platform/dos.h"
#include "platform/dos/console_mode.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"

// Nothing on DOS asks a program to end: Ctrl-C and Ctrl-Break are keys to
// the door (INT 23h is ours and ignores them), so no request ever comes.
void set_termination_handler(termination_handler) {}

void program_exit(int status) {
    dos_critical_error_restore();
    dos_console_restore();
    dos_registers r = {};
    r.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
    dos_call(r);
    __builtin_unreachable();
}
