// Code page 437, the PC's character set, for showing bytes 128-255 on a
// UTF-8 terminal as a PC screen would show them.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The UTF-8 encoding of the code page 437 character `byte` (128 to 255).
const char* cp437_utf8(std::uint8_t byte);
// The byte 128 to 255 whose code page 437 character is `code_point`; -1
// for a character the upper half does not hold.
int cp437_byte_of(std::uint32_t code_point);

// Converts console output for a UTF-8 terminal: bytes 128-255 become their
// code page 437 characters, except inside escape sequences, which pass
// through untouched. Keeps its state between writes, so a sequence split
// across two writes is still recognised.
class Cp437Writer {
public:
    void convert(const char* bytes, std::size_t count, std::string& out);

private:
    enum class state { text, escape, csi };
    state state_ = state::text;
};

}  // namespace host
