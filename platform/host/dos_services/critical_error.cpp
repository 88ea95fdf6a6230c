// The program's critical-error handler on the virtual PC, and the raising
// the file services do.
#include "platform/host/dos_services/critical_error.h"

namespace host {

namespace {

critical_error_handler installed_handler = nullptr;

constexpr int fail_allowed = 0x08;

}  // namespace

void raise_critical_error(critical_error_code error, int drive, bool writing, disk_area area) {
    if (installed_handler == nullptr) {
        return;
    }
    int status = fail_allowed | (area << 1) | (writing ? 1 : 0);
    installed_handler(error, (status << 8) | drive, 0, 0);
}

void install_critical_error_handler(critical_error_handler handler) {
    installed_handler = handler;
}

}  // namespace host
