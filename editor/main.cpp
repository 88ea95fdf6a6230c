// Ornavel Door: start-up and shutdown. The door's serial port object and
// drop-file record are built before main (door/program_objects.cpp), so
// the drop file has been read by the time main starts.
#include <cstring>

#include "door/door.h"
#include "editor/ornavel.h"
#include "platform/console.h"
#include "platform/os_services.h"

namespace {

// Shown on the local screen only, whichever side the caller is on.
void announce_drop_file_read() {
    const char text[] = "\x1b[2JReading DOOR Drop File . . . Done\n";
    console_write(text, std::strlen(text));
}

// The sysop's window is too small for the screens: say so before drawing
// anything, rather than leave a scrolled, wrapped screen behind. The
// door ends with status 0 as on every other way out.
[[noreturn]] void refuse_small_screen() {
    const char text[] = "Ornavel Door needs a screen of at least 80 columns and 25 rows.\n";
    error_write(text, std::strlen(text));
    program_exit(0);
}

}  // namespace

int main() {
    set_critical_error_handler(handler);
    // The BBS ending the door (its caller hung up, the node is shut down),
    // DOS about to, or a line that cannot be opened: the port is given
    // back at once.
    set_termination_handler(end_at_once);
    const int port = Node1.get_port();
    if (port == 0 && !screen_fits()) {
        refuse_small_screen();
    }
    announce_drop_file_read();
    log_session_start();
    if (port != 0) {
        com1.setPort(static_cast<unsigned char>(port));
        com1.asynchInit();
        com1.setBaud(Node1.get_baud());
    }
    init_screen();
    main_menu();
    normal_exit();
    log_session_end("exit");
    if (port != 0) {
        com1.asynchReset();
    }
    // The platform restores the terminal on the way out.
    program_exit(0);
}
