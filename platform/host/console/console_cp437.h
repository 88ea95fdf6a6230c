// Code page 437, the PC's character set, for showing on a UTF-8 terminal
// the symbols a PC screen draws for bytes other than printable ASCII.
#pragma once

#include <cstdint>

namespace host {

// The UTF-8 encoding of the code page 437 character `byte` as the PC's
// screen draws it: a blank for 0, symbols for 1 to 31 and 127, and the
// characters of 128 to 255. Not for printable ASCII (32 to 126).
const char* cp437_utf8(std::uint8_t byte);
// The byte 128 to 255 whose code page 437 character is `code_point`; -1
// for a character the upper half does not hold.
int cp437_byte_of(std::uint32_t code_point);

}  // namespace host
