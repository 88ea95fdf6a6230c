// Deleting, joining and splitting lines: Backspace, DEL and Enter in text
// entry. Each keeps the screen in step by redrawing the least extent that
// covers the change: the rest of the row, the window from a row down, or
// the whole window after a scroll.
#include <cstring>

#include "door/door.h"
#include "editor/ornavel.h"

namespace {


char* text_of(int slot) {
    return disp_file[slot].line;
}

// A join is refused when the two texts would not fit one line's buffer.
bool join_fits(int upper, int lower) {
    return std::strlen(text_of(upper)) + std::strlen(text_of(lower)) <= LINE_CAPACITY;
}

// Appends slot `lower` to the slot right above it and moves every line
// behind it up one slot; slot 51 keeps its text.
void join_onto_slot_above(int lower) {
    char* upper_end = text_of(lower - 1) + std::strlen(text_of(lower - 1));
    const char* appended = text_of(lower);
    std::memcpy(upper_end, appended, std::strlen(appended) + 1);
    for (int slot = lower; slot < DOC_SLOTS - 1; ++slot) {
        std::strcpy(text_of(slot), text_of(slot + 1));
    }
}

void join_onto_previous() {
    const int current = line_no();
    if (current <= 1 || is_end_marker(current) || !join_fits(current - 1, current)) {
        return;
    }
    bool redisp_file = false;
    cursor_x = static_cast<int>(std::strlen(text_of(current - 1))) + 1;
    while (cursor_x > WINDOW_COLUMNS) {
        file_disp_col += SCROLL_STEP;
        cursor_x -= SCROLL_STEP;
        redisp_file = true;
    }
    if (cursor_y > WINDOW_FIRST_ROW) {
        --cursor_y;
    } else {
        file_disp_line -= SCROLL_STEP;
        cursor_y += SCROLL_STEP - 1;
        redisp_file = true;
    }
    join_onto_slot_above(current);
    display_file(file_disp_line, file_disp_col, redisp_file ? WINDOW_FIRST_ROW : cursor_y);
}

void remove_character_before_cursor() {
    char* at = text_of(line_no()) + char_no();
    std::memmove(at - 1, at, std::strlen(at) + 1);
    move_left();
    set_cursor(cursor_y, cursor_x);
    erase_line();
    send_to_window_edge(text_of(line_no()) + char_no());
}

void join_next_onto_this() {
    const int current = line_no();
    if (is_end_marker(current + 1) || !join_fits(current, current + 1)) {
        return;
    }
    join_onto_slot_above(current + 1);
    display_file(file_disp_line, file_disp_col, cursor_y);
}

// The terminal cursor already stands at the cursor: the loop put it there
// before it read the key.
void remove_character_under_cursor() {
    char* at = text_of(line_no()) + char_no();
    std::memmove(at, at + 1, std::strlen(at));
    erase_line();
    send_to_window_edge(at);
    set_cursor(cursor_y, cursor_x);
}

// Splitting drops whatever slot 50 holds; that is only a spare copy of the
// marker text unless the document already has 50 lines (or lines hidden
// behind a marker reach slot 50), and then the split is refused.
bool split_has_room() {
    return is_end_marker(DOC_LINES);
}

// A first part that reads exactly "{eof}" would end the document right
// above the line the cursor moves to: the cursor would stand on a line
// that is neither shown nor saved.
bool split_keeps_cursor_in_document(int current) {
    const std::size_t cut = static_cast<std::size_t>(char_no());
    return cut != std::strlen(END_MARKER) || std::memcmp(text_of(current), END_MARKER, cut) != 0;
}

void split_line_at_cursor(int current) {
    for (int slot = DOC_LINES - 1; slot >= current; --slot) {
        std::strcpy(text_of(slot + 1), text_of(slot));
    }
    const int cut = char_no();
    text_of(current)[cut] = '\0';
    char* tail = text_of(current + 1);
    std::memmove(tail, tail + cut, std::strlen(tail + cut) + 1);
}

}  // namespace

void send_to_window_edge(const char* text) {
    char shown[WINDOW_COLUMNS + 1];
    const std::size_t room = static_cast<std::size_t>(WINDOW_COLUMNS + 1 - cursor_x);
    const std::size_t count = strnlen(text, room);
    std::memcpy(shown, text, count);
    shown[count] = '\0';
    send_out_2(shown);
}

void delete_left() {
    if (cursor_x == 1 && file_disp_col == 1) {
        join_onto_previous();
    } else {
        remove_character_before_cursor();
    }
}

void delete_right() {
    if (is_end_marker(line_no())) {
        return;
    }
    if (text_of(line_no())[char_no()] == '\0') {
        join_next_onto_this();
    } else {
        remove_character_under_cursor();
    }
}

void return_char() {
    enum { NO_REDRAW, FROM_ENTER_ROW, WHOLE_WINDOW };
    const int current = line_no();
    if (current >= DOC_LINES) {
        return;
    }
    int redisp_file = NO_REDRAW;
    if (is_end_marker(current)) {
        text_of(current)[0] = '\0';
        redisp_file = FROM_ENTER_ROW;
    } else if (insert_flag) {
        if (!split_has_room() || !split_keeps_cursor_in_document(current)) {
            return;
        }
        split_line_at_cursor(current);
        redisp_file = FROM_ENTER_ROW;
    }
    cursor_x = 1;
    if (cursor_y < WINDOW_LAST_ROW) {
        ++cursor_y;
    } else {
        file_disp_line += SCROLL_STEP;
        cursor_y -= SCROLL_STEP - 1;
        redisp_file = WHOLE_WINDOW;
    }
    if (file_disp_col != 1) {
        file_disp_col = 1;
        redisp_file = WHOLE_WINDOW;
    }
    if (redisp_file == FROM_ENTER_ROW) {
        display_file(file_disp_line, file_disp_col, cursor_y - 1);
    } else if (redisp_file == WHOLE_WINDOW) {
        display_file(file_disp_line, file_disp_col, WINDOW_FIRST_ROW);
    }
}
