// Display codes: which texts between "@" signs are colour codes or macro
// keywords, and the colours set_color gives a terminal.
#include <string>

#include "tests/door/door_fixture.h"
#include "tests/support/screen.h"

namespace door_test {
namespace {

TEST(CheckString, TellsColourCodesKeywordsAndNeither) {
    // Colour codes are exactly two hex digits in upper case, so "1f" and "123" are neither.
    // Keywords must match whole and in case: "NODE" and "NODE###" count, "NODE##" and "USER " do
    // not.
    const struct {
        const char* text;
        display_code_kind kind;
    } cases[] = {
        {"1F", COLOR_CODE},
        {"00", COLOR_CODE},
        {"9A", COLOR_CODE},
        {"1f", NEITHER},
        {"1G", NEITHER},
        {"123", NEITHER},
        {"F", NEITHER},
        {"", NEITHER},
        {"USER", MACRO_KEYWORD},
        {"user", NEITHER},
        {"NODE###", MACRO_KEYWORD},
        {"NODE##", NEITHER},
        {"NODE", MACRO_KEYWORD},
        {"BBS", MACRO_KEYWORD},
        {"STOP", MACRO_KEYWORD},
        {"NOSTOP", MACRO_KEYWORD},
        {"MEMO2", MACRO_KEYWORD},
        {"USER ", NEITHER},
        {" 1F", NEITHER},
        {"@", NEITHER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_string(c.text), c.kind) << '"' << c.text << '"';
    }
}

TEST_F(DoorTest, SetColorSendsForegroundThenBackground) {
    // The first digit is the background, the second the foreground. In "C3", C is 8 + 4: blinking
    // (5) on red (41); 3 is cyan (36), and not being bright it opens with 0 instead of 1.
    const struct {
        const char* code;
        std::string bytes;
    } cases[] = {
        {"1F", esc("[1;37;44m")}, {"8F", esc("[1;37;5;40m")}, {"70", esc("[0;30;47m")},
        {"0F", esc("[1;37;40m")}, {"C3", esc("[0;36;5;41m")},
    };
    for (const auto& c : cases) {
        console().clear_captured();
        set_color(c.code);
        EXPECT_EQ(local_output(), c.bytes) << c.code;
    }
}

TEST_F(DoorTest, SetColorFollowsTheRouteToTheCaller) {
    open_port(1);
    set_color("1F");

    EXPECT_EQ(line_output(), esc("[1;37;44m"));
    EXPECT_EQ(local_output(), "");
}

// A colour digit read as a PC attribute nibble: bits 0-2 blue, green, red;
// bit 3 bright (foreground) or blinking (background).
int ansi_colour_of(int nibble) {
    // ANSI numbers red 1 and blue 4, the reverse of the PC, so bits 0 and 2 change places: PC 1
    // (blue) becomes 4, PC 3 (cyan) becomes 6.
    const int ansi_for_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ansi_for_pc[nibble & 7];
}

TEST_F(DoorTest, EveryCodeShowsThePcColoursOnATerminal) {
    const char digits[] = "0123456789ABCDEF";
    // One screen takes the output of all 256 codes, so attributes would carry over from one code
    // to the next but for the reset_ansi before each.
    support::Screen screen;
    for (int background = 0; background < 16; ++background) {
        for (int foreground = 0; foreground < 16; ++foreground) {
            console().clear_captured();
            const char code[] = {digits[background], digits[foreground], '\0'};
            reset_ansi();
            // Rows and columns count from 1, hence the added 1; each code gets a cell of its own.
            set_cursor(1 + background, 1 + foreground);
            set_color(code);
            send_out("#");
            screen.feed(local_output());

            support::Screen::Cell cell = screen.cell(1 + background, 1 + foreground);
            EXPECT_EQ(cell.fg, ansi_colour_of(foreground)) << code;
            EXPECT_EQ(cell.bold, foreground >= 8) << code;
            EXPECT_EQ(cell.bg, ansi_colour_of(background)) << code;
            EXPECT_EQ(cell.blink, background >= 8) << code;
        }
    }
}

// "8F" sends 1;37;5;40 and "0F" sends 1;37;40. With no leading 0 in the second, the terminal keeps
// blinking; "70" starts with 0, which clears both bold and blinking before its own colours.
TEST_F(DoorTest, BrightForegroundTurnsNothingOffSoBlinkingStays) {
    set_color("8F");
    send_out("a");
    set_color("0F");
    send_out("b");
    set_color("70");
    send_out("c");

    support::Screen screen;
    screen.feed(local_output());
    EXPECT_TRUE(screen.cell(1, 1).blink);
    EXPECT_TRUE(screen.cell(1, 2).blink) << "0F keeps the blinking of 8F";
    EXPECT_EQ(screen.cell(1, 2).bg, 0);
    EXPECT_FALSE(screen.cell(1, 3).blink) << "70 turns everything off first";
    EXPECT_FALSE(screen.cell(1, 3).bold);
    EXPECT_EQ(screen.cell(1, 3).fg, 0);
    EXPECT_EQ(screen.cell(1, 3).bg, 7);
}

}  // namespace
}  // namespace door_test
