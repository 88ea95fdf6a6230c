// What start-up sets before the program's constructors run; program_exit
// (termination.cpp) undoes it.
#include "platform/dos/console_mode.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/termination.h"

extern "C" {
std::uint16_t dos_psp_segment;

void dos_platform_start() {
    dos_console_start();
    dos_forced_ends_start();
}
}
