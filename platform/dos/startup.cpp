// What start-up sets before the program's constructors run, and the one
// way out, which undoes it.
#include "platform/dos.h"
#include "platform/dos/dos_call.h"

extern "C" {
std::uint16_t dos_psp_segment;

void dos_platform_start()
{
    dos_console_start();
}
}

// Nothing on DOS asks a program to end: Ctrl-C and Ctrl-Break are keys to
// the door (INT 23h is ours and ignores them), so no request ever comes.
void set_termination_handler(termination_handler)
{
}

void program_exit(int status)
{
    dos_critical_error_restore();
    dos_console_restore();
    dos_registers r = {};
    r.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
    dos_call(r);
    __builtin_unreachable();
}
