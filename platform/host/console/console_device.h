// The PC's console on the host: the keyboard and the screen.
//
// Two modes. Captured (what a new machine starts with, for tests): keys
// come only from type() and press(), and what the program writes collects
// in output() and errors(). Terminal (production, use_terminal()): keys
// are read from standard input, put in raw mode when it is a terminal, and
// output goes to standard output and standard error, written through at
// every call, as the PC's ANSI console would show them (see below).
//
// In both modes what the terminal sends passes through KeyDecoder: cursor
// and function keys arrive as 0 and a PC scan code, the erase character as
// 8, and an ESC that nothing follows within escape_timeout as 27.
//
// Where this console departs from the PC's (an 80 x 25 text screen behind
// a console device that interprets ANSI, and the BIOS keyboard):
//   - The screen is the terminal's: its size is its own, and
//     screen_fits() only reports one smaller than 80 x 25. What reaches it
//     is what the PC's ANSI console would make of the program's bytes
//     (PcAnsiFilter, console_ansi.h): the PC's few sequences, a clear
//     followed by a cursor home, and every other byte as the character
//     the PC draws; no other sequence or control byte gets through.
//   - The symbols of bytes 1-31, 127 and 128-255 appear as their code
//     page 437 characters only on a UTF-8 terminal; on any other, bytes
//     160-255 go out as they are and the rest as "?".
//   - The error stream is the terminal's standard error, not the same
//     screen: messages from before the first screen are written again
//     when the terminal is given back, and ORNAVEL_LOG keeps them all.
//   - Keys are what the terminal sends, decoded: a cursor or function key
//     with Shift or Ctrl held is the key alone, Alt with a key arrives as
//     Escape and the key (the PC gives 0 and a scan code), and a lone
//     Escape arrives escape_timeout after it was pressed, not at once.
//   - The keyboard buffer has no limit: the BIOS holds 15 keys and drops
//     the rest with a beep; here every key typed ahead is kept.
//   - Input that ends (a pipe run dry) brings no more keys, as a keyboard
//     nobody types on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/console/console_ansi.h"
#include "platform/host/console/console_keys.h"

namespace host {

// How long an ESC waits for the rest of a sequence before it counts as the
// Escape key on its own.
constexpr std::int64_t escape_timeout = 50'000'000;  // 50 ms

class EventClock;

class Console {
public:
    explicit Console(EventClock& clock);
    ~Console();  // restores the terminal
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Switches to the process's terminal: keys from `in_fd`, output to
    // `out_fd` and errors to `err_fd`. When `in_fd` is a terminal it goes
    // into raw mode (no echo, no signals, no flow control: Ctrl-C, Ctrl-Q,
    // Ctrl-S and Ctrl-Z are keys) until restore(), exit, a crash, or
    // SIGTERM, SIGHUP, SIGINT or SIGQUIT, which restore it and end the
    // process with status 0.
    void use_terminal(int in_fd = 0, int out_fd = 1, int err_fd = 2);
    // Keeps off the terminal, for a caller on standard input and output:
    // no key is read, nothing drawn, no mode changed. Messages go to
    // `err_fd` and the log only, and there is no local screen to fit.
    void use_error_stream_only(int err_fd = 2);
    // Puts the terminal back as it was. Harmless when nothing was changed.
    void restore();

    // The descriptor the machine polls for keys; -1 when there is none
    // (captured mode, or the input has ended).
    int poll_fd() const { return poll_fd_; }
    // Reads what the input descriptor has and decodes it.
    void service();

    // ---- keyboard ----
    bool key_waiting() const { return next_key_ < keys_.size(); }
    // The next key byte; 0 when none is waiting.
    std::uint8_t take_key();
    // Bytes as a terminal sends them, decoded into keys as they come.
    void type(std::string_view terminal_bytes);
    // Key bytes as the PC keyboard delivers them ("\0H" is Up), queued as
    // they are.
    void press(std::string_view pc_keys);

    // ---- screen and error stream ----
    void write(const char* bytes, std::size_t count);
    // One message for the error stream. When that is the screen's
    // terminal, a message written before the first screen is written again
    // when the terminal is given back at the end (the screen wiped it);
    // with ORNAVEL_LOG naming a file every message is also appended there,
    // time-stamped.
    void write_error(const char* bytes, std::size_t count);
    // One line for the sysop's log (ORNAVEL_LOG), time-stamped, in one
    // write; nothing when no log is kept. Captured mode keeps it in logged().
    void write_log_line(const char* text, std::size_t count);
    // False when the terminal reports fewer than 80 columns or 25 rows, and
    // when the console keeps off the terminal (it says why, once); true
    // when it reports no size (not a terminal) and in captured mode.
    bool screen_fits();
    // Captured mode: everything written so far.
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }
    const std::string& logged() const { return logged_; }
    void clear_captured();

private:
    void start_error_stream(int err_fd);
    void decode(std::string_view bytes);
    void arm_escape_timeout();
    void open_log(const char* path);
    void write_to_terminal(const char* bytes, std::size_t count);
    void log(const char* bytes, std::size_t count);

    EventClock& clock_;
    KeyDecoder decoder_;
    // The keys still waiting are keys_ from next_key_ on: taking one moves
    // no bytes, and a long paste costs no more per key than a short one.
    std::string keys_;
    std::size_t next_key_ = 0;
    std::uint64_t escape_event_ = 0;

    bool terminal_ = false;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int poll_fd_ = -1;
    int log_fd_ = -1;
    bool out_is_terminal_ = false;
    bool errors_on_screen_ = false;  // err_fd_ shows on out_fd_'s terminal
    bool no_screen_said_ = false;
    bool screen_written_ = false;
    bool utf8_ = false;
    PcAnsiFilter screen_{false};
    std::string output_;
    std::string errors_;
    std::string logged_;
};

}  // namespace host
