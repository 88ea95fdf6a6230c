// The file window: screen rows 3 to 21, 80 columns of the document from the
// scroll position on. Every row is sent as its text and at most one erase
// to the end of the row, so a redraw over a slow line costs no padding
// blanks.
#include <cstring>

#include "door/door.h"
#include "editor/ornavel.h"

namespace {

// The part of `text` that starts in document column `start_col` (1-based),
// at most one window row wide; empty when the text ends before that column.
void window_row_text(const char* text, int start_col, char (&row_text)[WINDOW_COLUMNS + 1]) {
    const std::size_t skip = static_cast<std::size_t>(start_col - 1);
    const std::size_t length = strnlen(text, skip + WINDOW_COLUMNS);
    std::size_t taken = 0;
    if (length > skip) {
        taken = length - skip;
        std::memcpy(row_text, text + skip, taken);
    }
    row_text[taken] = '\0';
}

// A row that fills all 80 columns leaves nothing to erase, and an erase
// sent then would cost the row its last character: with the cursor held in
// column 80 after the last character, a terminal erases from that column.
void draw_slot(int slot, int start_col, int row) {
    char row_text[WINDOW_COLUMNS + 1];
    window_row_text(disp_file[slot].line, start_col, row_text);
    set_cursor(row, 1);
    send_out_2(row_text);
    if (std::strlen(row_text) < WINDOW_COLUMNS) {
        erase_line();
    }
}

}  // namespace

void display_file(int start_line, int start_col, int row) {
    int slot = start_line + row - WINDOW_FIRST_ROW;
    bool document_ended = false;
    // Slot 51 always holds the end marker, so the walk stops there at the
    // latest; the bound only keeps a bad start position inside the buffer.
    while (row <= WINDOW_LAST_ROW && !document_ended && slot < DOC_SLOTS) {
        draw_slot(slot, start_col, row);
        document_ended = is_end_marker(slot);
        ++slot;
        ++row;
    }
    for (; row <= WINDOW_LAST_ROW; ++row) {
        set_cursor(row, 1);
        erase_line();
    }
}
