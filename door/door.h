// DOOR: the door's terminal. Every screen action and every key of the
// editor passes through here; each primitive sends its bytes to the
// caller's port when the drop file names one, else to the local console,
// deciding anew on every call.
#pragma once

#include "door/dropfile.h"
#include "serial/asynch.h"

enum { ESC = 27 };

// The program's one serial port object and drop-file record, built before
// main in this order, com1 first (program_objects.cpp).
extern Asynch com1;
extern DropFile Node1;

void set_cursor(int row, int col);  // ESC [ row ; col H
void clear_screen();                // ESC [2J
void home_cursor();                 // ESC [H
void set_blink();                   // ESC [5m
void reset_ansi();                  // ESC [0m
void erase_line();                  // ESC [K
void send_out(const char* string);  // the bytes unchanged
// The bytes with each ESC shown as a green "e" (ESC [32m e ESC [0m). A
// rendering too long for one buffer goes out in pieces; nothing is cut.
void send_out_2(const char* string);

// Waits for the next key from either side; ends the program after more
// than 300 seconds without one (closing message, driver reset when a port
// is in use, exit status 0), and when the caller's carrier, once up, falls
// (driver reset with the unsent output dropped, exit status 0). When both sides have a key waiting, the
// received byte is returned and the local one is read and dropped.
char key_in();
// True when a local key or a received byte is waiting.
bool key_pending();

void init_screen();      // the splash screen; waits for a key
void normal_exit();      // the closing message
void inactivity_exit();  // the closing message for inactivity
// Ends the door at once, with nobody to show a closing screen to (the
// caller hung up, the BBS ends the door, the line could not be opened):
// the end and its `reason` go to the sysop's log, output still queued is
// dropped, not drained at the line's speed, the port is reset when one is
// in use, and the exit status is 0.
[[noreturn]] void end_at_once(const char* reason);

// The time of day in seconds, and the seconds from such a time to now,
// counted on across midnight.
long seconds_of_day_now();
long seconds_since(long start);

// The sysop's log (platform/log.h), one line for each event of a session.
// The start: the drop file read, the port and its speed or the local
// console, and what the port is wired to; the session's clock starts.
void log_session_start();
// A load or save of `dos_name` and its `result` ("loaded", "cannot open");
// with `lines` not negative, also the lines and the file's `bytes`.
void log_file_event(const char* action, const char* dos_name, const char* result, int lines,
                    unsigned long bytes);
// The end: its `reason` ("exit", "inactivity", "hang-up", a signal's
// name) and the session's length.
void log_session_end(const char* reason);

// What text between two "@" signs of a display file is.
enum display_code_kind { NEITHER = 0, COLOR_CODE = 1, MACRO_KEYWORD = 2 };
// The kind of `string`: NEITHER, COLOR_CODE or MACRO_KEYWORD.
display_code_kind check_string(const char* string);
// Sends the ANSI colour sequence for a two-character colour code.
void set_color(const char* color);
