// Key translation: the multi-byte keys. A local extended key is 0 and then
// its PC scan code; a remote cursor key is ESC [ and a final letter, whose
// bytes may trickle in over a slow line. Each input loop has translators
// that offer only its own actions.
#include "door/door.h"
#include "editor/ornavel.h"

namespace {

enum : char {
    SCAN_UP = 72,
    SCAN_LEFT = 75,
    SCAN_RIGHT = 77,
    SCAN_DOWN = 80,
    SCAN_DELETE = 83,
};

// Runs the action for a byte of an escape sequence; false for a byte that
// is no final letter of this loop's sequences.
using final_letter_action = bool (*)(char byte);

bool document_cursor_letter(char byte) {
    switch (byte) {
    case 'A': move_up(); return true;
    case 'B': move_down(); return true;
    case 'C': move_right(); return true;
    case 'D': move_left(); return true;
    default: return false;
    }
}

bool field_cursor_letter(char byte) {
    switch (byte) {
    case 'C': move_right_2(); return true;
    case 'D': move_left_2(); return true;
    default: return false;
    }
}

// The ESC has been read. The rest of a sequence counts as part of it while
// each byte arrives within one settling pause of the one before; bytes up
// to the first final letter are used up, and bytes behind it stay queued
// as keys of their own. The final letter is acted on as soon as it is
// taken: nothing after it belongs to the key.
void translate_escape(final_letter_action act) {
    while (caller_byte_within_settling_pause()) {
        if (act(key_in())) {
            return;
        }
    }
}

}  // namespace

void ext_char() {
    switch (key_in()) {
    case SCAN_UP: move_up(); break;
    case SCAN_LEFT: move_left(); break;
    case SCAN_RIGHT: move_right(); break;
    case SCAN_DOWN: move_down(); break;
    default: break;
    }
}

void ext_char2() {
    switch (key_in()) {
    case SCAN_UP: move_up(); break;
    case SCAN_LEFT: move_left(); break;
    case SCAN_RIGHT: move_right(); break;
    case SCAN_DOWN: move_down(); break;
    case SCAN_DELETE: delete_right(); break;
    default: break;
    }
}

void ext_char3() {
    switch (key_in()) {
    case SCAN_LEFT: move_left_2(); break;
    case SCAN_RIGHT: move_right_2(); break;
    case SCAN_DELETE: delete_right_2(); break;
    default: break;
    }
}

void esc_char() {
    translate_escape(document_cursor_letter);
}

void esc_char2() {
    translate_escape(field_cursor_letter);
}
