// The drive, path and file-name commands and their one-line field editor
// on row 24. The field is temp_string10, at most 24 characters; cursor_x
// serves as its cursor column while an edit runs.
#include <cstring>

#include "door/door.h"
#include "editor/ornavel.h"

char temp_string10[26];

namespace {

enum { FIELD_ROW = LEGEND_BOTTOM_ROW, FIELD_LENGTH = 24, PROMPT_ROW = LEGEND_TOP_ROW };
enum { PATH_LENGTH = sizeof path - 1, FILE_LENGTH = sizeof file - 1 };

char* field_at_cursor() {
    return temp_string10 + cursor_x - 1;
}

void redraw_field_from_cursor() {
    set_cursor(FIELD_ROW, cursor_x);
    erase_line();
    send_out(field_at_cursor());
}

// Insert mode shifts the text right within 24 characters, so a full field
// loses its last character; nothing goes in behind a full field.
void type_into_field(char key) {
    const char typed = upper_case(key);
    const int position = cursor_x - 1;
    if (position >= FIELD_LENGTH) {
        return;
    }
    char* at = field_at_cursor();
    const int length = static_cast<int>(std::strlen(temp_string10));
    if (insert_flag) {
        const int kept = length < FIELD_LENGTH ? length - position + 1 : FIELD_LENGTH - 1 - position;
        std::memmove(at + 1, at, static_cast<std::size_t>(kept));
        *at = typed;
        redraw_field_from_cursor();
    } else {
        const char shown[2] = {typed, '\0'};
        send_out(shown);
        if (*at == '\0') {
            at[1] = '\0';
        }
        *at = typed;
    }
    move_right_2();
}

void draw_field_legend() {
    set_cursor(FIELD_ROW, 1);
    erase_line();
    send_out(temp_string10);
    set_cursor(LEGEND_MIDDLE_ROW, 1);
    erase_line();
    draw_mode_indicator();
    erase_line();
}

// Returns false on Enter, which ends the edit.
bool dispatch_field_key(char key) {
    if (key >= ' ' && key <= '~') {
        type_into_field(key);
        return true;
    }
    switch (key) {
    case KEY_EXTENDED: ext_char3(); break;
    case KEY_LEFT: move_left_2(); break;
    case KEY_RIGHT: move_right_2(); break;
    case KEY_BACKSPACE: delete_left_2(); break;
    case KEY_MODE: toggle_insert(); break;
    case KEY_ESC: esc_char2(); break;
    case KEY_DELETE: delete_right_2(); break;
    case KEY_ENTER: return false;
    default: break;
    }
    return true;
}

// Shows what is being edited on row 22 and starts the field from the
// part's current value; main_menu_text clears the prompt again.
void edit_part(const char* prompt, const char* value) {
    set_cursor(PROMPT_ROW, 1);
    erase_line();
    send_out(prompt);
    const std::size_t length = strnlen(value, FIELD_LENGTH);
    std::memcpy(temp_string10, value, length);
    temp_string10[length] = '\0';
    edit_path_file();
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A drive is a letter, completed to "X:\"; "X", "X:" and "X:\" are taken.
void take_drive(const char* typed) {
    const bool has_colon = typed[1] == ':';
    const bool well_formed = is_letter(typed[0]) &&
                             (typed[1] == '\0' ||
                              (has_colon && (typed[2] == '\0' || (typed[2] == '\\' && typed[3] == '\0'))));
    if (well_formed) {
        drive[0] = upper_case(typed[0]);
        std::strcpy(drive + 1, ":\\");
    }
}

// The drive already ends in a backslash, so a leading one is dropped; the
// path gets the trailing one that joining it to the file name needs.
void take_path(const char* typed) {
    while (*typed == '\\') {
        ++typed;
    }
    const std::size_t length = std::strlen(typed);
    const bool needs_backslash = length > 0 && typed[length - 1] != '\\';
    if (length + (needs_backslash ? 1 : 0) > PATH_LENGTH) {
        return;
    }
    std::strcpy(path, typed);
    if (needs_backslash) {
        std::strcat(path, "\\");
    }
}

void take_file(const char* typed) {
    const std::size_t length = std::strlen(typed);
    if (length > 0 && length <= FILE_LENGTH) {
        std::strcpy(file, typed);
    }
}

}  // namespace

void move_left_2() {
    if (cursor_x > 1) {
        --cursor_x;
    }
}

void move_right_2() {
    if (*field_at_cursor() != '\0') {
        ++cursor_x;
    }
}

void delete_left_2() {
    if (cursor_x == 1) {
        return;
    }
    char* at = field_at_cursor();
    std::memmove(at - 1, at, std::strlen(at) + 1);
    move_left_2();
    redraw_field_from_cursor();
}

void delete_right_2() {
    char* at = field_at_cursor();
    if (*at == '\0') {
        return;
    }
    std::memmove(at, at + 1, std::strlen(at));
    erase_line();
    send_out(at);
    set_cursor(FIELD_ROW, cursor_x);
}

void edit_path_file() {
    const int saved_cursor_x = cursor_x;
    draw_field_legend();
    cursor_x = 1;
    for (;;) {
        set_cursor(FIELD_ROW, cursor_x);
        if (!dispatch_field_key(key_in())) {
            break;
        }
    }
    cursor_x = saved_cursor_x;
    main_menu_text();
}

// Each command keeps its part as it was when the edited text cannot stand
// for one (see take_drive, take_path, take_file), then shows the name on
// the header row at once.
void change_drive() {
    edit_part(" Edit the drive letter and press Enter", drive);
    take_drive(temp_string10);
    draw_header_row();
}

void change_path() {
    edit_part(" Edit the path and press Enter", path);
    take_path(temp_string10);
    draw_header_row();
}

void change_file() {
    edit_part(" Edit the file name and press Enter", file);
    take_file(temp_string10);
    draw_header_row();
}
