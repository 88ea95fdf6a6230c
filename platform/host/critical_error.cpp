// set_critical_error_handler (platform/os_services.h) on the virtual PC: an
// instruction boundary, then the DOS services keep the handler
// (dos_services/critical_error.cpp).
#include "platform/os_services.h"

#include "platform/host/dos_services/critical_error.h"
#include "platform/host/pc/machine.h"

void set_critical_error_handler(critical_error_handler handler) {
    host::machine().boundary();
    host::install_critical_error_handler(handler);
}
