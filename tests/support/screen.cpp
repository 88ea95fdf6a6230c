/*
 * Lets tests read what a PC program drew: feed() turns each byte into its Unicode character and
 * then UTF-8, libvterm acts on the result, and cell(), row() and text() read its grid back as PC
 * bytes. Terminal state carries over from one feed to the next, so output may arrive in pieces.
 * libvterm counts rows and columns from 0 and callers count from 1; cell() and cursor() make the
 * shift.
 */
#include "tests/support/screen.h"

#include <vterm.h>

#include <stdexcept>

namespace support {

namespace {

// Code page 437, bytes 128 to 255.
// clang-format off
constexpr char16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

void append_utf8(std::string& out, char32_t ch) {
    // Three bytes are the longest form needed here, since every code page 437 character lies below
    // U+10000. U+2591 comes out as E2 96 91.
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

int colour_index(const VTermColor& colour, bool is_default) {
    // An RGB colour has no palette index, so it reads as the default colour too.
    if (is_default || !VTERM_COLOR_IS_INDEXED(&colour)) {
        return Screen::default_colour;
    }
    return colour.indexed.idx;
}

void check_position(int row, int col) {
    if (row < 1 || row > Screen::rows || col < 1 || col > Screen::columns) {
        throw std::out_of_range("screen position outside 25x80");
    }
}

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) {
    return byte < 0x80 ? char32_t{byte} : char32_t{cp437_high[byte - 0x80]};
}

unsigned char unicode_to_cp437(char32_t ch) {
    if (ch < 0x80) {
        return static_cast<unsigned char>(ch);
    }
    // Finds the table slot that cp437_to_unicode would have used: U+2591 sits at index 48, which
    // gives 0xB0. A '?' result is ambiguous by itself; the cell's `ch` tells a real question mark
    // from a character without a PC byte.
    for (int i = 0; i < 128; ++i) {
        if (cp437_high[i] == ch) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return '?';
}

Screen::Screen() : terminal_(vterm_new(rows, columns)), screen_(vterm_obtain_screen(terminal_)) {
    // feed() hands over UTF-8, so without this mode the bytes of one character would be taken as
    // separate characters. The reset must come before the screen is first used.
    vterm_set_utf8(terminal_, 1);
    vterm_screen_reset(screen_, 1);
}

Screen::~Screen() {
    // Frees the screen as well, which belongs to the terminal.
    vterm_free(terminal_);
}

void Screen::feed(std::string_view pc_bytes) {
    std::string utf8;
    utf8.reserve(pc_bytes.size());
    for (char byte : pc_bytes) {
        append_utf8(utf8, cp437_to_unicode(static_cast<unsigned char>(byte)));
    }
    feed_utf8(utf8);
}

void Screen::feed(const char* bytes, std::size_t count) {
    feed(std::string_view(bytes, count));
}

void Screen::feed_utf8(std::string_view utf8) {
    vterm_input_write(terminal_, utf8.data(), utf8.size());
    vterm_screen_flush_damage(screen_);
}

Screen::Cell Screen::cell(int row, int col) const {
    check_position(row, col);
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &raw);
    Cell cell;
    // libvterm marks a never-written or erased cell with a zero character; such a cell keeps the
    // blank that Cell starts with.
    if (raw.chars[0] != 0) {
        cell.ch = raw.chars[0];
        cell.byte = unicode_to_cp437(cell.ch);
    }
    cell.fg = colour_index(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
    cell.bg = colour_index(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
    cell.bold = raw.attrs.bold;
    cell.blink = raw.attrs.blink;
    cell.underline = raw.attrs.underline != VTERM_UNDERLINE_OFF;
    cell.reverse = raw.attrs.reverse;
    return cell;
}

std::string Screen::row(int row) const {
    check_position(row, 1);
    std::string text;
    for (int col = 1; col <= columns; ++col) {
        text += static_cast<char>(cell(row, col).byte);
    }
    // On an all-blank row the search returns npos, and npos + 1 wraps to 0, so the whole text is
    // erased. A no-break space (0xFF) is not trimmed.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string Screen::text() const {
    std::string all;
    for (int r = 1; r <= rows; ++r) {
        all += row(r);
        all += '\n';
    }
    all.erase(all.find_last_not_of('\n') + 1);
    return all;
}

Screen::Position Screen::cursor() const {
    VTermPos at{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &at);
    return Position{at.row + 1, at.col + 1};
}

}  // namespace support
