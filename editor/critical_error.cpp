// The critical-error handler the program installs: a failing disk or
// device operation fails back to its caller, which reports it; a disk
// also gets a word on the screen first.
#include "door/door.h"
#include "editor/ornavel.h"

namespace {

// The DOS critical-error answer that makes the failing call return an
// error to its caller instead of retrying or ending the program.
constexpr int FAIL_THE_CALL = 2;
constexpr int NOT_A_DISK = 0x8000;

}  // namespace

int handler(int /*errval*/, int ax, int /*bp*/, int /*si*/) {
    if ((ax & NOT_A_DISK) == 0) {
        send_out("Cannot access drive!  ");
    }
    return FAIL_THE_CALL;
}
