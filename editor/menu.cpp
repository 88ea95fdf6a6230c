// The command level: the header row, the menu legend, the Y/N question
// and the main menu loop. The cursor keys work here too, so the document
// can be browsed without entering text entry.
#include "door/door.h"
#include "editor/ornavel.h"

namespace {

bool is_yes(char key) {
    return key == 'Y' || key == 'y';
}

// Runs the command for `key`; false when the user confirmed the exit.
bool run_command(char key) {
    switch (upper_case(key)) {
    case KEY_EXTENDED: ext_char(); break;
    case KEY_LEFT: move_left(); break;
    case KEY_RIGHT: move_right(); break;
    case KEY_UP: move_up(); break;
    case KEY_DOWN: move_down(); break;
    case KEY_ESC: esc_char(); break;
    case 'C': color_preview(); break;
    case 'D': change_drive(); break;
    case 'F': change_file(); break;
    case 'L': load_file(); break;
    case 'M': edit_it(); break;
    case 'N': new_file(first_time); break;
    case 'P': change_path(); break;
    case 'R': display_file(file_disp_line, file_disp_col, WINDOW_FIRST_ROW); break;
    case 'S': save_file(); break;
    case 'X': return !ask_continue("Warning! Any editing done will be lost!");
    default: break;
    }
    return true;
}

}  // namespace

void draw_header_row() {
    set_cursor(HEADER_ROW, 1);
    send_out(drive);
    send_out(path);
    send_out(file);
    erase_line();
}

void main_menu_text() {
    set_cursor(LEGEND_MIDDLE_ROW, 1);
    send_out(" (M)enu off       (D)rive   (P)ath   (F)ileName (L)oad    (S)ave    e(X)it");
    erase_line();
    set_cursor(LEGEND_BOTTOM_ROW, 1);
    send_out(" (R)efresh Screen (N)ewFile (C)olorPreview");
    erase_line();
    set_cursor(LEGEND_TOP_ROW, 1);
    erase_line();
}

bool ask_continue(const char* warning) {
    set_cursor(LEGEND_MIDDLE_ROW, 1);
    erase_line();
    send_out(warning);
    set_cursor(LEGEND_BOTTOM_ROW, 1);
    erase_line();
    send_out("Continue? (Y/N)");
    if (is_yes(key_in())) {
        return true;
    }
    main_menu_text();
    return false;
}

void main_menu() {
    reset_ansi();
    clear_screen();
    draw_header_row();
    new_file(first_time);
    first_time = 0;
    for (;;) {
        set_cursor(cursor_y, cursor_x);
        if (!run_command(key_in())) {
            return;
        }
    }
}
