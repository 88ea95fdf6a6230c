// DOOR: the splash screen and the two closing messages.
#include "door/door.h"

void init_screen() {
    reset_ansi();
    clear_screen();
    set_cursor(6, 25);
    send_out("Ornavel Door, Release 1.0");
    set_cursor(15, 28);
    send_out("Press any key to continue");
    key_in();
    // The rest of a key sequence (a local extended key's scan code, a
    // remote cursor key's "[A") must not reach the main menu.
    while (key_pending()) {
        key_in();
    }
    clear_screen();
}

namespace {

// A caller's terminal may leave the cursor where it stood when the screen
// is cleared, and the closing messages are written from the top left. The
// local console homes on a clear by itself, as the PC's does.
void clear_for_closing_message() {
    clear_screen();
    if (Node1.get_port() != 0) {
        home_cursor();
    }
}

}  // namespace

void normal_exit() {
    clear_for_closing_message();
    send_out("Program terminated normally!!  Thank you for using the Ornavel Door.");
}

void inactivity_exit() {
    clear_for_closing_message();
    send_out("Program terminated due to 5 minutes of inactivity!!");
}
