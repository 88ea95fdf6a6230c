// The document and the editor's state: the display file's name, the 52
// line slots with their end marker, and the cursor, scroll and mode
// globals every editing operation works on.
#include <cstring>

#include "door/door.h"
#include "editor/ornavel.h"
#include "platform/dos.h"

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
constexpr unsigned NO_SPEED_DELAY_MS = 10;
// Above 24000 bit/s the division gives no pause at all, and the ESC of a
// cursor key would be judged alone while the rest of the key is still on
// the line, to be typed into the document. The caller's terminal sends a
// key's bytes together, so the next one is due within a frame; three
// frames leave room for the sender's own gaps and cost a fraction of a
// millisecond, not the whole one a fixed pause would.
constexpr unsigned long SEQUENCE_FRAMES = 3;
constexpr unsigned long BITS_PER_FRAME = 10;
constexpr unsigned long MICROSECONDS_PER_SECOND = 1000000;

}  // namespace

void settling_pause() {
    const unsigned baud = Node1.get_baud();
    if (baud == 0) {
        delay(NO_SPEED_DELAY_MS);
        return;
    }
    const unsigned delay_time = 24000u / baud;
    if (delay_time > 0) {
        delay(delay_time);
        return;
    }
    delay_us(static_cast<unsigned>(SEQUENCE_FRAMES * BITS_PER_FRAME * MICROSECONDS_PER_SECOND / baud));
}
