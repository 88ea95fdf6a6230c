/*
 * Feeds text with ANSI escape sequences to a terminal model and checks what its cells, rows and
 * cursor hold afterwards. Each test that needs a screen builds its own, so no state passes between
 * them; one checks the code page conversions directly. Rows and columns count from 1, and rows
 * read back as code page 437 bytes even when the input was UTF-8.
 */
#include "tests/support/screen.h"

#include <gtest/gtest.h>

using support::Screen;

namespace {

TEST(Screen, RowsAreTrimmedTextAtTheCursorPositionsGiven) {
    Screen screen;
    screen.feed("\x1b[2J\x1b[1;1HC:\\WC30\\DISP\\DOORS.BBS   \x1b[24;10Hend");
    EXPECT_EQ(screen.row(1), "C:\\WC30\\DISP\\DOORS.BBS");
    EXPECT_EQ(screen.row(2), "");
    EXPECT_EQ(screen.row(24), "         end");
    // The word fills columns 10 to 12, so the cursor rests at 13.
    EXPECT_EQ(screen.cursor(), (Screen::Position{24, 13}));
}

TEST(Screen, ColoursAndAttributesArePerCell) {
    Screen screen;
    screen.feed("a\x1b[1;32;44mb\x1b[5mc\x1b[0md\x1b[93;101me");
    struct Expected {
        int col;
        char ch;
        int fg, bg;
        bool bold, blink;
    };
    // Codes 93 and 101 are bright colours, held as 8 + 3 = 11 and 8 + 1 = 9, with bold left off.
    const Expected cases[] = {
        {1, 'a', Screen::default_colour, Screen::default_colour, false, false},
        {2, 'b', 2, 4, true, false},
        {3, 'c', 2, 4, true, true},
        {4, 'd', Screen::default_colour, Screen::default_colour, false, false},
        {5, 'e', 11, 9, false, false},
    };
    for (const Expected& want : cases) {
        SCOPED_TRACE(want.ch);
        Screen::Cell got = screen.cell(1, want.col);
        EXPECT_EQ(got.ch, char32_t(want.ch));
        EXPECT_EQ(got.fg, want.fg);
        EXPECT_EQ(got.bg, want.bg);
        EXPECT_EQ(got.bold, want.bold);
        EXPECT_EQ(got.blink, want.blink);
    }
}

TEST(Screen, HighBytesShowAsCodePage437AndReadBackAsTheSameBytes) {
    Screen screen;
    const std::string high = "\x80\x9b\xb0\xc9\xcd\xe1\xfe";
    screen.feed("[" + high + "]");
    EXPECT_EQ(screen.row(1), "[" + high + "]");
    EXPECT_EQ(screen.cell(1, 2).ch, U'\u00C7');
    // 0x9B is CSI on terminals that take 8-bit controls; here it is a glyph.
    EXPECT_EQ(screen.cell(1, 3).ch, U'\u00A2');
    EXPECT_EQ(screen.cell(1, 4).ch, U'\u2591');
    EXPECT_EQ(screen.cell(1, 4).byte, 0xB0);
    EXPECT_EQ(screen.cursor(), (Screen::Position{1, 10}));
}

TEST(Screen, EveryPcByteRoundTripsThroughItsCodePoint) {
    for (int byte = 32; byte < 256; ++byte) {
        if (byte == 127) {
            continue;
        }
        EXPECT_EQ(support::unicode_to_cp437(support::cp437_to_unicode(byte)), byte) << byte;
    }
    // The euro sign has no place in code page 437, so it turns into a question mark.
    EXPECT_EQ(support::unicode_to_cp437(U'\u20AC'), '?');
}

TEST(Screen, Utf8InputIsShownAsIs) {
    Screen screen;
    screen.feed_utf8("\xe2\x96\x91ok");
    EXPECT_EQ(screen.row(1), "\xb0ok");
}

TEST(Screen, LineFeedMovesDownOnlyAsOnAnAnsiTerminal) {
    Screen screen;
    screen.feed("ab\ncd\r\nef");
    EXPECT_EQ(screen.text(), "ab\n  cd\nef");
}

}  // namespace
