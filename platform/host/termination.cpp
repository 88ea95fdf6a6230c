// The termination calls of platform/os_services.h on the virtual PC. Every
// call is an instruction boundary; the requests from outside and the
// restores are the DOS services' (dos_services/termination.cpp).
#include "platform/os_services.h"

#include "platform/host/dos_services/files.h"
#include "platform/host/dos_services/termination.h"
#include "platform/host/pc/machine.h"

void set_termination_handler(termination_handler handler) {
    host::machine().boundary();
    host::install_termination_handler(handler);
}

// The program's own end: files still open are abandoned (a save not
// closed never replaces the old text), then the machine restores what the
// program changed and ends the process.
void program_exit(int status) {
    host::machine().boundary();
    host::dos_close_all();
    host::machine().exit(status);
}
