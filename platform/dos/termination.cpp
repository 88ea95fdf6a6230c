// The ends of the program on DOS: the one way out, which undoes what
// start-up changed, and the ends DOS forces, which run the program's
// termination handler first. Ctrl-C and Ctrl-Break are keys to the door
// (INT 23h is ours and ignores them, BREAK is off), so they end nothing.
#include "platform/dos/termination.h"

#include "platform/console.h"
#include "platform/dos/console_mode.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"
#include "platform/os_services.h"

enum { DIVIDE_ERROR_VECTOR = 0x00 };

static termination_handler installed_handler;
static far_address saved_divide_vector;
static bool divide_vector_saved;

extern "C" void dos_divide_error_entry();
// Leaves the critical-error handler for DOS with "terminate" as the answer.
extern "C" [[noreturn]] void dos_critical_error_abandon();

void set_termination_handler(termination_handler handler) {
    installed_handler = handler;
}

void dos_forced_end(const char* reason) {
    if (installed_handler != nullptr) installed_handler(reason);
    program_exit(0);
}

// The text DOS itself shows for the fault, on the error stream.
extern "C" void dos_divide_error() {
    static const char text[] = "Divide overflow\r\n";
    error_write(text, sizeof text - 1);
    dos_forced_end("divide overflow");
}

void dos_forced_ends_start() {
    saved_divide_vector = dos_read_vector(DIVIDE_ERROR_VECTOR);
    divide_vector_saved = true;
    dos_write_vector(DIVIDE_ERROR_VECTOR, dos_entry_address(dos_divide_error_entry));
}

void dos_platform_restore() {
    dos_critical_error_restore();
    dos_console_restore();
    if (divide_vector_saved) dos_write_vector(DIVIDE_ERROR_VECTOR, saved_divide_vector);
    divide_vector_saved = false;
}

// Inside the critical-error handler DOS takes no exit call: it ends the
// program itself once told to.
void program_exit(int status) {
    dos_platform_restore();
    if (dos_in_critical_error) dos_critical_error_abandon();
    dos_registers r = {};
    r.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
    dos_call(r);
    __builtin_unreachable();
}
