#include "platform/host/console/console_ansi.h"

#include <algorithm>

#include "platform/host/console/console_cp437.h"

namespace host {

namespace {

constexpr std::uint8_t NUL = 0;
constexpr std::uint8_t BEL = 7;
constexpr std::uint8_t BS = 8;
constexpr std::uint8_t HT = 9;
constexpr std::uint8_t LF = 10;
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t ESC = 27;
constexpr std::uint8_t DEL = 127;

// No screen has more rows or columns than this; larger numbers are cut.
constexpr int largest_parameter = 9999;

bool acts_as_on_the_pc(std::uint8_t byte) {
    return byte == BEL || byte == BS || byte == HT || byte == LF || byte == CR;
}

bool is_final(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

// The attributes a PC's ANSI console knows.
bool is_pc_attribute(int number) {
    return number == 0 || number == 1 || number == 4 || number == 5 || number == 7 || number == 8 ||
           (number >= 30 && number <= 37) || (number >= 40 && number <= 47);
}

}  // namespace

void PcAnsiFilter::convert(const char* bytes, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) {
        take(static_cast<std::uint8_t>(bytes[i]), out);
    }
}

void PcAnsiFilter::take(std::uint8_t byte, std::string& out) {
    switch (state_) {
    case state::text: take_text(byte, out); break;
    case state::escape:
        if (byte == '[') {
            start_sequence();
        } else {
            // Not a sequence the PC knows: the ESC is a character.
            state_ = state::text;
            draw(ESC, out);
            take_text(byte, out);
        }
        break;
    case state::csi:
    case state::quoted: take_sequence_byte(byte, out); break;
    }
}

void PcAnsiFilter::take_text(std::uint8_t byte, std::string& out) {
    if (byte == ESC) {
        state_ = state::escape;
    } else if ((byte >= 0x20 && byte < DEL) || acts_as_on_the_pc(byte)) {
        out.push_back(static_cast<char>(byte));
    } else {
        draw(byte, out);
    }
}

void PcAnsiFilter::draw(std::uint8_t byte, std::string& out) const {
    if (utf8_) {
        out += cp437_utf8(byte);
    } else if (byte >= 0xA0) {
        out.push_back(static_cast<char>(byte));
    } else {
        out.push_back(byte == NUL ? ' ' : '?');
    }
}

void PcAnsiFilter::start_sequence() {
    state_ = state::csi;
    std::fill(std::begin(parameters_), std::end(parameters_), empty);
    count_ = 1;
    length_ = 2;
    unsupported_ = false;
}

// Inside ESC [: parameters up to the final byte. A control byte there ends
// the sequence unfinished; it is dropped and the byte taken as text. A
// sequence longer than any the PC knows is dropped at its final byte; a
// quoted text that runs on that long was no key reassignment, and what
// follows it is text again.
void PcAnsiFilter::take_sequence_byte(std::uint8_t byte, std::string& out) {
    const bool too_long = ++length_ > max_sequence_length;
    if (state_ == state::quoted) {
        if (too_long) {
            state_ = state::text;
        } else if (byte == '"') {
            state_ = state::csi;
        }
        return;
    }
    if (too_long) unsupported_ = true;
    if (byte >= '0' && byte <= '9') {
        int& number = parameters_[count_ - 1];
        number = std::min((number == empty ? 0 : number) * 10 + (byte - '0'), largest_parameter);
    } else if (byte == ';') {
        if (count_ == max_parameters) {
            unsupported_ = true;
        } else {
            ++count_;
        }
    } else if (byte == '"') {
        unsupported_ = true;  // a key reassignment's text
        state_ = state::quoted;
    } else if (byte >= 0x20 && byte <= 0x3F) {
        unsupported_ = true;  // private markers, intermediates
    } else if (is_final(byte)) {
        state_ = state::text;
        if (!unsupported_) finish_sequence(byte, out);
    } else {
        state_ = state::text;
        take_text(byte, out);
    }
}

// The sequence as the terminal is sent it: at most `wanted` of its
// parameters, each as its number, an empty one left empty.
void PcAnsiFilter::append_sequence(int wanted, std::uint8_t final_byte, std::string& out) const {
    out += "\x1b[";
    for (int i = 0; i < std::min(wanted, count_); ++i) {
        if (i > 0) out.push_back(';');
        if (parameters_[i] != empty) out += std::to_string(parameters_[i]);
    }
    out.push_back(static_cast<char>(final_byte));
}

void PcAnsiFilter::finish_sequence(std::uint8_t final_byte, std::string& out) const {
    const int first = parameters_[0] == empty ? 0 : parameters_[0];
    switch (final_byte) {
    case 'H':
    case 'f': append_sequence(2, 'H', out); break;
    case 'A':
    case 'B':
    case 'C':
    case 'D': append_sequence(1, final_byte, out); break;
    case 's':
    case 'u': append_sequence(0, final_byte, out); break;
    case 'J':
    case 'K':
        if (first > 2) break;
        append_sequence(1, final_byte, out);
        // The PC's console homes the cursor when it clears the screen, and
        // the program relies on it; a terminal leaves the cursor where it was.
        if (final_byte == 'J' && first == 2) out += "\x1b[H";
        break;
    case 'm': append_attributes(out); break;
    default: break;  // modes, reports, anything else the PC does not do
    }
}

// An empty parameter means 0, all attributes off.
void PcAnsiFilter::append_attributes(std::string& out) const {
    std::string kept;
    for (int i = 0; i < count_; ++i) {
        const int number = parameters_[i] == empty ? 0 : parameters_[i];
        if (!is_pc_attribute(number)) continue;
        if (!kept.empty()) kept.push_back(';');
        kept += std::to_string(number);
    }
    if (!kept.empty()) out += "\x1b[" + kept + "m";
}

}  // namespace host
