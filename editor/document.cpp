// The document and the editor's state: the display file's name, the 52
// line slots with their end marker, and the cursor, scroll and mode
// globals every editing operation works on.
#include <cstring>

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
