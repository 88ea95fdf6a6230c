// Text entry: the "M" command. Keys become document text in insert or
// overwrite mode; control keys move, delete, join and split; Ctrl-Q goes
// back to the main menu. Typing sends only what changed on the row.
#include <cstring>

#include "door/door.h"
#include "editor/ornavel.h"

char menu_string1[48];
char menu_string2[48];

namespace {

// The key rows as printed on a keyboard; the blanks make room for the two
// characters that would otherwise end a C string literal early.
const char UNSHIFTED_KEYS[] = "abcdefghijklmnopqrstuvwxyz1234567890`-= [];',./";
const char SHIFTED_KEYS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()~_+|{}: <>?";
enum { KEYS = 47, BACKSLASH_AT = 39, DOUBLE_QUOTE_AT = 43, MAP_COL = 34 };
static_assert(sizeof UNSHIFTED_KEYS == KEYS + 1 && sizeof SHIFTED_KEYS == KEYS + 1);

// Typing works on positions 0 to 254; a loaded line may hold a 256th
// character, which insert mode leaves where it stands.
constexpr std::size_t LAST_TYPING_INDEX = LINE_CAPACITY - 2;

bool is_typed_key(char key) {
    return (key >= ' ' && key <= '~') || key == KEY_TYPE_ESC;
}

char translate_typed_key(char key) {
    if (key == KEY_TYPE_ESC) {
        return static_cast<char>(ESC);
    }
    if (key == ' ') {
        return key;
    }
    return static_cast<char>((static_cast<unsigned char>(key) + ext_factor) % 256);
}

void insert_character(char* text, std::size_t index, char typed) {
    const std::size_t length = std::strlen(text);
    // Shift within positions 0 to 254: a shorter line grows by one, its
    // terminator included; a full one loses the character at 254.
    const std::size_t moved_end = length <= LAST_TYPING_INDEX ? length + 1 : LAST_TYPING_INDEX;
    for (std::size_t at = moved_end; at > index; --at) {
        text[at] = text[at - 1];
    }
    text[index] = typed;
    set_cursor(cursor_y, cursor_x);
    erase_line();
    send_to_window_edge(text + index);
}

void overwrite_character(char* text, std::size_t index, char typed) {
    const char shown[2] = {typed, '\0'};
    send_out_2(shown);
    if (text[index] == '\0') {
        text[index + 1] = '\0';
    }
    text[index] = typed;
}

// A join can leave the cursor behind position 254, at 255 or 256; a key
// typed there is refused so that the line keeps within its buffer and the
// screen row, untouched, stays as it is.
void type_character(char key) {
    const auto index = static_cast<std::size_t>(char_no());
    if (index > LAST_TYPING_INDEX) {
        return;
    }
    char* text = disp_file[line_no()].line;
    const char typed = translate_typed_key(key);
    if (insert_flag) {
        insert_character(text, index, typed);
    } else {
        overwrite_character(text, index, typed);
    }
    move_right();
}

void send_shifted_map(int row, const char* keys) {
    char shifted[KEYS + 1];
    for (int i = 0; i < KEYS; ++i) {
        shifted[i] = static_cast<char>((static_cast<unsigned char>(keys[i]) + ext_factor) % 256);
    }
    shifted[KEYS] = '\0';
    set_cursor(row, MAP_COL);
    send_out(shifted);
}

// Each legend row is a 33-column label and the 47 keys: exactly 80
// columns. An erase behind the 80th column would take that column's
// character with it, so the full rows are written without one.
void draw_text_entry_legend() {
    set_cursor(LEGEND_TOP_ROW, 1);
    send_out(" (Ctrl K) Ext Chars         Key  ");
    send_out(menu_string1);
    set_cursor(LEGEND_MIDDLE_ROW, 1);
    draw_mode_indicator();
    send_out("           Norm ");
    send_out(menu_string1);
    set_cursor(LEGEND_BOTTOM_ROW, 1);
    send_out(" (Ctrl Q) Main Menu");
    send_out("         Shft ");
    send_out(menu_string2);
}

// Runs a control key; returns false when it was Ctrl-Q.
bool dispatch_control_key(char key) {
    switch (key) {
    case KEY_EXTENDED: ext_char2(); break;
    case KEY_LEFT: move_left(); break;
    case KEY_RIGHT: move_right(); break;
    case KEY_UP: move_up(); break;
    case KEY_BACKSPACE: delete_left(); break;
    case KEY_MODE: toggle_insert(); break;
    case KEY_EXT_CHARS: toggle_ext(); break;
    case KEY_ENTER: return_char(); break;
    case KEY_DOWN: move_down(); break;
    case KEY_ESC: esc_char(); break;
    case KEY_DELETE: delete_right(); break;
    case KEY_MAIN_MENU: return false;
    default: break;
    }
    return true;
}

}  // namespace

void draw_mode_indicator() {
    send_out(" (Ctrl I) ");
    if (insert_flag) {
        set_blink();
    }
    send_out("Ins");
    reset_ansi();
    send_out("/");
    if (!insert_flag) {
        set_blink();
    }
    send_out("Ovr");
    reset_ansi();
}

void toggle_insert() {
    insert_flag = insert_flag ? 0 : 1;
    set_cursor(LEGEND_MIDDLE_ROW, 1);
    draw_mode_indicator();
}

void toggle_ext() {
    ext_factor = ext_factor == 0 ? 95 : ext_factor == 95 ? 128 : 0;
    send_shifted_map(LEGEND_MIDDLE_ROW, menu_string1);
    send_shifted_map(LEGEND_BOTTOM_ROW, menu_string2);
    set_cursor(cursor_y, cursor_x);
}

void edit_it() {
    std::memcpy(menu_string1, UNSHIFTED_KEYS, sizeof menu_string1);
    std::memcpy(menu_string2, SHIFTED_KEYS, sizeof menu_string2);
    menu_string1[BACKSLASH_AT] = '\\';
    menu_string2[DOUBLE_QUOTE_AT] = '"';
    ext_factor = 0;
    draw_text_entry_legend();
    for (;;) {
        set_cursor(cursor_y, cursor_x);
        const char key = key_in();
        if (is_typed_key(key) && !is_end_marker(line_no())) {
            type_character(key);
        } else if (!dispatch_control_key(key)) {
            main_menu_text();
            return;
        }
    }
}
