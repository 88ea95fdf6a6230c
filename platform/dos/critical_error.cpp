// The critical-error hook: INT 24h, entered by DOS while a disk or device
// operation fails. The program's handler runs on our private stack; DOS is
// then told to fail the call, which returns to its caller with the carry
// flag set, and the code the handler chose is kept as the failure's code.
#include "platform/dos.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"

enum { CRITICAL_ERROR_VECTOR = 0x24 };

bool dos_in_critical_error;
static critical_error_handler installed_handler;
static far_address saved_vector;
static bool vector_saved;

extern "C" void dos_critical_error_entry();

// The handler's code for the last failure.
int dos_critical_error_code;
bool dos_critical_error_seen;

void dos_operation_begin() {
    dos_critical_error_seen = false;
}

// One failed operation may make several DOS calls that reach the failing
// drive; the program hears of the failure once.
extern "C" void dos_critical_error(int errval, int ax, int bp, int si) {
    if (dos_critical_error_seen) return;
    dos_critical_error_seen = true;
    dos_in_critical_error = true;
    dos_critical_error_code = installed_handler(errval, ax, bp, si);
    dos_in_critical_error = false;
}

void set_critical_error_handler(critical_error_handler handler) {
    installed_handler = handler;
    if (handler == nullptr) {
        dos_critical_error_restore();
        return;
    }
    if (!vector_saved) {
        saved_vector = dos_read_vector(CRITICAL_ERROR_VECTOR);
        vector_saved = true;
    }
    dos_write_vector(CRITICAL_ERROR_VECTOR, dos_entry_address(dos_critical_error_entry));
}

void dos_critical_error_restore() {
    if (!vector_saved) return;
    dos_write_vector(CRITICAL_ERROR_VECTOR, saved_vector);
    vector_saved = false;
}
