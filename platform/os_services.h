// The operating system services the program uses: time, delays, text files
// by DOS name, the critical-error hook and program exit.
#pragma once

#include <cstddef>

struct time_of_day {
    int hours;       // 0 to 23
    int minutes;     // 0 to 59
    int seconds;     // 0 to 59
    int hundredths;  // 0 to 99
};

// The current time of day from the operating system's clock.
time_of_day get_time_of_day();

// Waits `ms` milliseconds; interrupts keep being served meanwhile.
void delay(unsigned ms);
// Waits `us` microseconds, as delay() does: for pauses of a few frame
// times on a fast line, where a whole millisecond is several bytes.
void delay_us(unsigned us);
// Waits as delay_us() does, but only until `ready()` answers true: for
// something that may already be there or may come at any moment, where
// waiting past it only costs time. `ready` is asked at once and then over
// and over while the wait lasts. True when it answered true within `us`.
bool delay_us_until(bool (*ready)(), unsigned us);

// Text files, named as DOS names them ("C:\WC30\DISP\DOORS.BBS",
// "door.sav"): a drive letter picks the drive, backslashes separate,
// names match without regard to case. A failure of the drive or device
// calls the critical-error handler first (see below).
//
// A handle is a small non-negative number; -1 means the open failed.
int text_open_read(const char* dos_name);
// Creates the file, or replaces its contents when it exists. The old
// contents stay in place until text_close succeeds: a failed save never
// destroys them. A file that may not be written (read-only, or refused
// to this user) is not opened, and nothing is created.
int text_open_write(const char* dos_name);

// Up to `capacity` bytes of the text of a file opened for reading, into
// `bytes`; the count, 0 at the end of the data. Carriage returns are
// dropped; Ctrl-Z (26) ends the data.
std::size_t text_read(int handle, char* bytes, std::size_t capacity);
// The next byte of that text: 0 to 255, or -1 at the end of the data.
int text_read_byte(int handle);
// Writes `count` bytes; each line feed goes out as carriage return and line
// feed. Returns false when the write failed.
bool text_write(int handle, const char* bytes, std::size_t count);
// Closes the file. For a file opened for writing, true only when every
// write succeeded and the new contents are in place.
bool text_close(int handle);

// What tells one state of a file on disk from another: `size` in bytes,
// and in `identity` which file it is and when it last changed, as finely
// as the platform tells (the host: device, inode and modification time to
// the nanosecond; DOS: date and time). Two stamps of one name differ when
// the file was replaced or written in between.
struct file_stamp {
    unsigned long size;
    unsigned char identity[32];
};
// The stamp of the file `dos_name` names; false when there is no such file.
bool text_file_stamp(const char* dos_name, file_stamp& stamp);

// The critical-error handler: called while a disk or device operation
// fails. `errval` is the error code, `ax` the device status word (top bit
// set for a device that is not a disk), `bp` and `si` locate the device
// header. The operation then fails, with the code the handler returns.
using critical_error_handler = int (*)(int errval, int ax, int bp, int si);
void set_critical_error_handler(critical_error_handler handler);

// The handler for a request from outside to end the program: the BBS
// ending the door (SIGTERM or SIGHUP on the host), DOS about to end it (a
// critical error that allows neither failing nor ignoring, a divide
// overflow), or the machine finding that the caller's line could not be
// opened, which leaves nobody to serve. `reason` names the request for
// the sysop's log ("SIGTERM", "line could not be opened"). It ends the
// program itself. On the host it runs in the main program at an
// instruction boundary, never inside an interrupt routine; DOS runs it
// inside the failing call or the fault, where only the driver's port and
// vector work is safe. Until one is installed a request just ends the
// program with status 0.
using termination_handler = void (*)(const char* reason);
void set_termination_handler(termination_handler handler);

// Ends the program with `status`. The platform restores what it changed
// (terminal modes, and on DOS BREAK and the vectors it took) first.
[[noreturn]] void program_exit(int status);
