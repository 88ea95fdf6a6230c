// ORNAVEL: the display-file editor. Plain procedural code over the static
// state below; operations take no arguments and redraw what they changed.
#pragma once

#include "platform/os_services.h"

// ---- the screen ----------------------------------------------------------
// Row 1 names the display file; rows 3 to 21 are the window on the
// document, 80 columns wide; rows 22 to 24 hold the legend of the current
// mode, its questions and its messages. The window scrolls by 5 lines or
// 5 columns at a time.
enum {
    HEADER_ROW = 1,
    WINDOW_FIRST_ROW = 3,
    WINDOW_LAST_ROW = 21,
    WINDOW_COLUMNS = 80,
    LEGEND_TOP_ROW = 22,
    LEGEND_MIDDLE_ROW = 23,
    LEGEND_BOTTOM_ROW = 24,
    SCREEN_ROWS = 25,
    SCROLL_STEP = 5,
};

// ---- the display file's name --------------------------------------------
extern char drive[4];  // "C:\"
extern char path[25];  // "WC30\DISP\" (carries its trailing backslash)
extern char file[25];  // "DOORS.BBS"

// ---- the document ---------------------------------------------------------
enum { LINE_CAPACITY = 256, DOC_SLOTS = 52, DOC_LINES = 50 };

struct file_line {
    char line[LINE_CAPACITY + 1];
};
// Slots 1 to 50 hold the document, ended by the first "{eof}"; slot 51
// always holds "{eof}"; slot 0 is never part of the document.
extern file_line disp_file[DOC_SLOTS];
extern const char END_MARKER[];  // "{eof}"
bool is_end_marker(int slot);

// ---- key codes: the same bytes from both sides of the line ----------------
enum : char {
    KEY_EXTENDED = 0,    // a local extended key: its scan code follows
    KEY_LEFT = 1,        // Ctrl-A
    KEY_RIGHT = 4,       // Ctrl-D
    KEY_UP = 5,          // Ctrl-E
    KEY_BACKSPACE = 8,   // Ctrl-H: delete left
    KEY_MODE = 9,        // Ctrl-I: insert / overwrite
    KEY_EXT_CHARS = 11,  // Ctrl-K: the extended-character maps
    KEY_ENTER = 13,      // Ctrl-M
    KEY_MAIN_MENU = 17,  // Ctrl-Q
    KEY_TYPE_ESC = 21,   // Ctrl-U: types an ESC
    KEY_DOWN = 24,       // Ctrl-X
    KEY_ESC = 27,        // a remote cursor sequence follows
    KEY_DELETE = 127,    // delete right
};

// ---- position and mode ----------------------------------------------------
extern int cursor_x;            // screen column, 1 to 80
extern int cursor_y;            // screen row, 3 to 21
extern int file_disp_line;      // slot shown on window row 3
extern int file_disp_col;       // document column shown in screen column 1
extern int insert_flag;         // 1 insert, 0 overwrite
extern int ext_factor;          // 0, 95 or 128: added to typed printables
extern int first_time;          // 1 until the first new_file
extern int number_of_lines;     // slot counter of loading and saving
extern char temp_string10[26];  // the field editor's text (24 characters)

// ---- the display file on disk ---------------------------------------------
// Another node may save the display file while this door has it loaded: a
// save asks before it replaces a file that changed on disk since this door
// last loaded or saved it under that name.
enum { EDIT_FILE_LENGTH = 30 };  // drive, path and file joined
struct seen_file {
    bool known;  // false: not loaded or saved yet, or the file gave no stamp
    char name[EDIT_FILE_LENGTH + 1];
    file_stamp stamp;
};
extern seen_file last_seen;

// line_no: the cursor's slot; char_no: 0-based index in that line.
int line_no();
int char_no();

// A letter in upper case; any other byte as it is.
char upper_case(char key);

// Waits the settling pause between the bytes of a key sequence, from the
// caller's line speed: 24000 / bit/s milliseconds; above 24000 bit/s,
// where that is 0, three frame times; 10 ms when no speed is known.
void settling_pause();
// Waits until a byte from the caller is in the receive ring, for at most
// one settling pause; true when one is. A byte already there ends the wait
// at once: the pause is there to let the rest of a sequence arrive, and
// waiting for what has arrived would only slow the key.
bool caller_byte_within_settling_pause();
// Reads a key, then keeps reading while further keys arrive within one
// settling pause of the last: a whole key sequence is used up.
void wait_key_and_drain();

// ---- critical errors ---------------------------------------------------------
// Installed as the critical-error handler: the failing call fails.
int handler(int errval, int ax, int bp, int si);

// ---- start-up and main menu -----------------------------------------------
void main_menu();
void main_menu_text();
void draw_header_row();
// The Y/N question: `warning` on row 23, "Continue? (Y/N)" on row 24, one
// key. True for "Y" or "y"; any other key redraws the menu legend.
bool ask_continue(const char* warning);

// ---- the file window ------------------------------------------------------
void display_file(int start_line, int start_col, int row);

// ---- files ------------------------------------------------------------------
// An empty document; asks before the edits are lost, unless `first_call`
// (the start of the program, with nothing to lose).
void new_file(int first_call);
void load_file();
void save_file();

// ---- text entry -------------------------------------------------------------
// The legend's keys: menu_string1 unshifted, menu_string2 shifted (47
// characters each, a backslash and a double quote where the blanks stood).
extern char menu_string1[48];
extern char menu_string2[48];
void edit_it();
void toggle_ext();
void toggle_insert();
// " (Ctrl I) Ins/Ovr" from the cursor, the active mode's word blinking; the
// start of row 23 in text entry and in the field editor.
void draw_mode_indicator();

// ---- cursor movement --------------------------------------------------------
void move_left();
void move_right();
void move_up();
void move_down();

// ---- deleting, joining and splitting ----------------------------------------
void delete_left();
void delete_right();
void return_char();
// Writes `text` with send_out_2 from the terminal cursor up to window
// column 80 at the latest, given that the cursor stands in column cursor_x.
void send_to_window_edge(const char* text);

// ---- key translation --------------------------------------------------------
void ext_char();   // main menu: local extended keys
void ext_char2();  // text entry
void ext_char3();  // field editor
void esc_char();   // main menu and text entry: remote ESC sequences
void esc_char2();  // field editor

// ---- colour preview ---------------------------------------------------------
void color_preview();

// ---- drive, path and file-name field editor ---------------------------------
void change_drive();
void change_path();
void change_file();
void edit_path_file();
void move_left_2();
void move_right_2();
void delete_left_2();
void delete_right_2();
