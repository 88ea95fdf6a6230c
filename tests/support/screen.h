// A terminal screen for tests: an 80x25 ANSI terminal (libvterm) fed with
// the bytes the program sent, read back as rows, cells and the cursor.
//
//     Screen screen;
//     screen.feed(captured_line_output);
//     EXPECT_EQ(screen.row(1), "C:\\WC30\\DISP\\DOORS.BBS");
//     EXPECT_TRUE(screen.cell(23, 12).blink);
//     EXPECT_EQ(screen.cell(3, 1).fg, 2);           // green
//     EXPECT_EQ(screen.cursor(), (Screen::Position{3, 1}));
//
// Rows and columns are 1-based, as in the program's own set_cursor().
//
// Bytes 128 to 255: feed() takes the bytes as a PC would send them and shows
// each of 128-255 as its code page 437 character (0xB0 is U+2591 '░', 0xFF a
// no-break space). A cell keeps both: `ch` is the Unicode code point and
// `byte` the PC byte it stands for, and row() returns PC bytes, so a test
// compares rows with the same strings the program wrote. Control bytes
// (below 32, and 127) are not glyphs: the terminal acts on them.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace support {

class Screen {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;
    // The colour index of a cell whose colour was never set (or reset with
    // SGR 0 / 39 / 49): the terminal's default, distinct from 0-15.
    static constexpr int default_colour = -1;

    struct Cell {
        char32_t ch = U' ';        // the code point shown; a blank for an empty cell
        unsigned char byte = ' ';  // the PC byte for `ch`; '?' if it has none
        int fg = default_colour;   // 0-7 from SGR 30-37, 8-15 from 90-97
        int bg = default_colour;   // 0-7 from SGR 40-47, 8-15 from 100-107
        bool bold = false;         // SGR 1; does not change fg (30-37 stay 0-7)
        bool blink = false;        // SGR 5
        bool underline = false;
        bool reverse = false;
    };

    struct Position {
        int row;
        int col;
        bool operator==(const Position&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Position& at) {
            return out << "(" << at.row << ", " << at.col << ")";
        }
    };

    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Feeds bytes as the program sent them (code page 437 above 127).
    void feed(std::string_view pc_bytes);
    void feed(const char* bytes, std::size_t count);
    // Feeds text that is already UTF-8, such as the console's output to a
    // UTF-8 terminal.
    void feed_utf8(std::string_view utf8);

    // The text of row `row` (1-25) in PC bytes, trailing blanks trimmed.
    std::string row(int row) const;
    // Every row, joined with line feeds, trailing blank rows dropped: for
    // failure messages.
    std::string text() const;
    // The cell at `row` (1-25), `col` (1-80).
    Cell cell(int row, int col) const;
    // Where the cursor is, 1-based.
    Position cursor() const;

private:
    VTerm* terminal_;
    VTermScreen* screen_;
};

// The Unicode code point a PC shows for `byte` (code page 437 for 128-255;
// other bytes map to themselves).
char32_t cp437_to_unicode(unsigned char byte);
// The PC byte that shows `ch`, or '?' when code page 437 has none.
unsigned char unicode_to_cp437(char32_t ch);

}  // namespace support
