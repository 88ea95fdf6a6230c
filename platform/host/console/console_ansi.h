// What a PC's ANSI console makes of the program's bytes, written for the
// sysop's terminal. The PC interprets a small set of sequences and draws
// every other byte as a character; a terminal interprets far more (window
// titles, modes, character sets, key and colour reprogramming), and a
// display file must not reach those. So:
//
//   - Passed on, rewritten from their parsed numbers: cursor position
//     (ESC [ r ; c H or f), cursor moves (A B C D), save and restore (s u),
//     erase in display and line (J K, 0 to 2; a clear also homes the
//     cursor, as on the PC) and attributes (m: 0, 1, 4, 5, 7, 8, 30-37,
//     40-47; other numbers are left out).
//   - Dropped whole: every other ESC [ sequence (modes, reports, the key
//     reassignment with its quoted strings, private or malformed ones).
//   - BEL, BS, HT, LF and CR act as on the PC.
//   - Any other control byte, DEL, and an ESC that starts no ESC [
//     sequence, are drawn as their code page 437 symbol (a FF as the
//     female sign, an ESC as a left arrow); NUL as a blank.
//   - Bytes 128-255 as their code page 437 characters.
//
// On a terminal that is not UTF-8 the symbols cannot be drawn, and bytes
// 128-159 would be control codes there: each is shown as "?". Bytes
// 160-255 go out unchanged, as before.
//
// The filter keeps its state between writes: a sequence split across two
// writes is recognised whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class PcAnsiFilter {
public:
    explicit PcAnsiFilter(bool utf8) : utf8_(utf8) {}

    // Appends to `out` what the terminal is sent for `bytes`.
    void convert(const char* bytes, std::size_t count, std::string& out);

private:
    enum class state { text, escape, csi, quoted };
    static constexpr int max_parameters = 16;
    // No sequence the PC knows is longer.
    static constexpr int max_sequence_length = 256;
    static constexpr int empty = -1;  // a parameter without digits

    void take(std::uint8_t byte, std::string& out);
    void take_text(std::uint8_t byte, std::string& out);
    void take_sequence_byte(std::uint8_t byte, std::string& out);
    void start_sequence();
    void finish_sequence(std::uint8_t final_byte, std::string& out) const;
    void append_sequence(int wanted, std::uint8_t final_byte, std::string& out) const;
    void append_attributes(std::string& out) const;
    void draw(std::uint8_t byte, std::string& out) const;

    bool utf8_;
    state state_ = state::text;
    int parameters_[max_parameters] = {};
    int count_ = 0;             // parameters seen, the one being read included
    int length_ = 0;            // bytes of the sequence so far
    bool unsupported_ = false;  // a private marker, an intermediate, too many parameters
};

}  // namespace host
