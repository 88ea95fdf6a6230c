// The document and the editor's state: the display file's name, the 52
// line slots with their end marker, and the cursor, scroll and mode
// globals every editing operation works on.
#include <cstring>

#include "door/door.h"
#include "editor/ornavel.h"

char drive[4] = "C:\\";
char path[25] = "WC30\\DISP\\";
char file[25] = "DOORS.BBS";

file_line disp_file[DOC_SLOTS];
const char END_MARKER[] = "{eof}";

int cursor_x = 1;
int cursor_y = WINDOW_FIRST_ROW;
int file_disp_line = 1;
int file_disp_col = 1;
int insert_flag = 1;
int ext_factor = 0;
int first_time = 1;
int number_of_lines = 1;

bool is_end_marker(int slot) {
    return std::strcmp(disp_file[slot].line, END_MARKER) == 0;
}

int line_no() {
    return cursor_y + file_disp_line - WINDOW_FIRST_ROW;
}

int char_no() {
    return cursor_x + file_disp_col - 2;
}

namespace {

// The pause that suits a 2400 bit/s line, the slowest speed callers are
// commonly on; used when the drop file gives no speed to divide by.
constexpr unsigned NO_SPEED_DELAY = 10;
// Above 24000 bit/s the division gives no pause at all, and the ESC of a
// cursor key would be judged alone while the rest of the key is still on
// the line, to be typed into the document. A byte takes well under a
// millisecond at those speeds.
constexpr unsigned SHORTEST_DELAY = 1;

}  // namespace

unsigned settling_delay() {
    const unsigned baud = Node1.get_baud();
    if (baud == 0) {
        return NO_SPEED_DELAY;
    }
    const unsigned delay_time = 24000u / baud;
    return delay_time < SHORTEST_DELAY ? SHORTEST_DELAY : delay_time;
}
