// The critical-error hook: INT 24h, entered by DOS while a disk or device
// operation fails. The program's handler runs on our private stack, and
// the code it chose is kept as the failure's code. DOS is then given the
// answer the failing call allows: Fail where it may (the call returns to
// its caller with the carry flag set), else Ignore, else terminate, which
// DOS carries out itself once the program has ended its own way.
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/termination.h"
#include "platform/os_services.h"

enum { CRITICAL_ERROR_VECTOR = 0x24 };

// The answers DOS takes, and the bits of AX that say which the failing
// call allows (DOS 3.1 and later; DOS 3.0 says nothing and takes Fail).
enum : int { ANSWER_IGNORE = 0, ANSWER_TERMINATE = 2, ANSWER_FAIL = 3 };
enum : int { FAIL_ALLOWED = 0x0800, IGNORE_ALLOWED = 0x2000 };

bool dos_in_critical_error;
static critical_error_handler installed_handler;
static far_address saved_vector;
static bool vector_saved;
static bool allowed_answers_told;

extern "C" void dos_critical_error_entry();

// The handler's code for the last failure.
int dos_critical_error_code;
bool dos_critical_error_seen;

void dos_operation_begin() {
    dos_critical_error_seen = false;
}

static int allowed_answer(int ax) {
    if (!allowed_answers_told || (ax & FAIL_ALLOWED)) return ANSWER_FAIL;
    if (ax & IGNORE_ALLOWED) return ANSWER_IGNORE;
    return ANSWER_TERMINATE;
}

// One failed operation may make several DOS calls that reach the failing
// drive; the program hears of the failure once. Returns DOS's answer.
extern "C" int dos_critical_error(int errval, int ax, int bp, int si) {
    dos_in_critical_error = true;
    if (!dos_critical_error_seen) {
        dos_critical_error_seen = true;
        dos_critical_error_code = installed_handler(errval, ax, bp, si);
    }
    const int answer = allowed_answer(ax);
    if (answer == ANSWER_TERMINATE) dos_forced_end("critical error");
    dos_in_critical_error = false;
    return answer;
}

static bool dos_tells_allowed_answers() {
    dos_registers r = {};
    r.ax = 0x3000;
    dos_call(r);
    const int major = r.ax & 0xFF, minor = r.ax >> 8;
    return major > 3 || (major == 3 && minor >= 10);
}

void set_critical_error_handler(critical_error_handler handler) {
    installed_handler = handler;
    if (handler == nullptr) {
        dos_critical_error_restore();
        return;
    }
    if (!vector_saved) {
        allowed_answers_told = dos_tells_allowed_answers();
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
