// Cursor movement: one step at a time through the document, scrolling the
// file window in steps of 5 columns or 5 lines when the cursor would leave
// it. Only the position globals change; the window is redrawn whole after a
// scroll, and the calling loop places the terminal cursor afterwards.
#include <cstring>

#include "editor/ornavel.h"

namespace {

// Where scrolling stops: moving right never shows document columns past
// 255, and the window's top never passes slot 36 (slot 51 then shows).
enum { RIGHTMOST_DISP_COL = 175, LOWEST_DISP_LINE = 31 };

void redraw_window() {
    display_file(file_disp_line, file_disp_col, WINDOW_FIRST_ROW);
}

// The landing rule of the vertical moves: on a target line that ends at or
// before the cursor's index, the cursor goes right behind its last
// character, scrolling the window left only as far as that place needs.
// Returns true when the window scrolled.
bool land_on_target_line() {
    const int index = char_no();
    const char* target = disp_file[line_no()].line;
    const int end = static_cast<int>(strnlen(target, static_cast<std::size_t>(index) + 1));
    if (end > index) {
        return false;
    }
    bool scrolled = false;
    cursor_x = end - file_disp_col + 2;
    while (cursor_x < 1) {
        file_disp_col -= SCROLL_STEP;
        cursor_x = end - file_disp_col + 2;
        scrolled = true;
    }
    return scrolled;
}

// Ends a move up or down: the cursor lands on its new line, and the window
// is redrawn once if either the move or the landing scrolled it.
void finish_vertical_move(bool scrolled) {
    const bool landing_scrolled = land_on_target_line();
    if (scrolled || landing_scrolled) {
        redraw_window();
    }
}

}  // namespace

void move_left() {
    if (cursor_x > 1) {
        --cursor_x;
        return;
    }
    if (file_disp_col > SCROLL_STEP) {
        file_disp_col -= SCROLL_STEP;
        cursor_x += SCROLL_STEP - 1;
        redraw_window();
    }
}

void move_right() {
    if (disp_file[line_no()].line[char_no()] == '\0' || is_end_marker(line_no())) {
        return;
    }
    if (cursor_x < WINDOW_COLUMNS) {
        ++cursor_x;
        return;
    }
    if (file_disp_col <= RIGHTMOST_DISP_COL) {
        file_disp_col += SCROLL_STEP;
        cursor_x -= SCROLL_STEP - 1;
        redraw_window();
    }
}

void move_up() {
    bool redisp_file = false;
    if (cursor_y > WINDOW_FIRST_ROW) {
        --cursor_y;
    } else if (file_disp_line > SCROLL_STEP) {
        file_disp_line -= SCROLL_STEP;
        cursor_y += SCROLL_STEP - 1;
        redisp_file = true;
    } else {
        return;
    }
    finish_vertical_move(redisp_file);
}

void move_down() {
    if (is_end_marker(line_no())) {
        return;
    }
    bool redisp_file = false;
    // The end marker is always shown from document column 1.
    if (is_end_marker(line_no() + 1)) {
        cursor_x = 1;
        if (file_disp_col != 1) {
            file_disp_col = 1;
            redisp_file = true;
        }
    }
    if (cursor_y < WINDOW_LAST_ROW) {
        ++cursor_y;
    } else if (file_disp_line <= LOWEST_DISP_LINE) {
        file_disp_line += SCROLL_STEP;
        cursor_y -= SCROLL_STEP - 1;
        redisp_file = true;
    } else {
        return;
    }
    finish_vertical_move(redisp_file);
}
