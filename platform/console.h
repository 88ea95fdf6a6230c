// The local console: keyboard, screen and the error stream.
#pragma once

#include <cstddef>

// True when a key is waiting at the local keyboard.
bool key_waiting();
// Reads one key byte without echo, waiting if none is there. An extended
// key (arrows, Delete, function keys) comes as 0, then its PC scan code.
unsigned char read_key();

// Writes bytes to the local screen, which interprets ANSI sequences. The
// bytes are on the screen when the call returns.
void console_write(const char* bytes, std::size_t count);
// Writes bytes to the standard error stream.
void error_write(const char* bytes, std::size_t count);
// True when the local screen has room for 80 columns and 25 rows, as a PC's
// screen always has; a window that is smaller would scroll and wrap.
bool screen_fits();
