// The output primitives: their exact bytes, on the caller's line when the
// drop file names a port and on the local screen when it does not.
#include <functional>
#include <string>

#include "tests/door/door_fixture.h"
#include "tests/support/screen.h"
#include "tests/support/screen_texts.h"

namespace door_test {
namespace {

using namespace screen_texts;

// Pairs output functions with the bytes they must produce and runs the same table twice, once with
// output going to the local screen and once to the caller's line. The closing messages have a
// table of their own, with different bytes for the two sides. Captured output is cleared before
// each table call, so a comparison covers one case alone. VISIBLE_ESC is what send_out_2 puts in
// place of an ESC byte: a green e followed by an attribute reset, ten bytes for one.
const std::string VISIBLE_ESC = "\x1b[32me\x1b[0m";

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

struct primitive_case {
    const char* name;
    std::function<void()> call;
    std::string bytes;
};

// These strings stand before the table because it reads them while it is being initialized, and
// such objects in one file are initialized in order of definition.
const std::string long_plain(256, 'p');
const std::string row_of_escapes(80, '\x1b');
// 300 characters in, 1200 out: each of the 100 groups keeps its two letters and turns its ESC into
// ten bytes.
const std::string mixed = repeated("ab\x1b", 100);

// clang-format off
const primitive_case primitive_cases[] = {
    {"set_cursor 3 12", [] { set_cursor(3, 12); }, esc("[3;12H")},
    {"set_cursor 24 80", [] { set_cursor(24, 80); }, esc("[24;80H")},
    {"set_cursor 1 1", [] { set_cursor(1, 1); }, esc("[1;1H")},
    {"clear_screen", [] { clear_screen(); }, esc("[2J")},
    {"set_blink", [] { set_blink(); }, esc("[5m")},
    {"reset_ansi", [] { reset_ansi(); }, esc("[0m")},
    {"erase_line", [] { erase_line(); }, esc("[K")},
    {"send_out", [] { send_out("Hello \x1b[1m\xb0"); }, "Hello \x1b[1m\xb0"},
    {"send_out_2 letter, ESC, three more",
     [] { send_out_2("a\x1b" "bcd"); }, "a" + VISIBLE_ESC + "bcd"},
    {"send_out_2 without ESC", [] { send_out_2("plain text"); }, "plain text"},
    {"send_out_2 of 256 plain characters", [] { send_out_2(long_plain.c_str()); }, long_plain},
    {"send_out_2 of a row of 80 ESC", [] { send_out_2(row_of_escapes.c_str()); },
     repeated(VISIBLE_ESC, 80)},
    {"send_out_2 of 300 mixed", [] { send_out_2(mixed.c_str()); },
     repeated("ab" + VISIBLE_ESC, 100)},
    {"home_cursor", [] { home_cursor(); }, esc("[H")},
};

// The caller's terminal may not home on a clear: the closing messages
// home the cursor there themselves. The local console homes by itself.
struct closing_case {
    const char* name;
    std::function<void()> call;
    std::string local_bytes;
    std::string line_bytes;
};

const closing_case closing_cases[] = {
    {"normal_exit", [] { normal_exit(); },
     esc("[2J") + NORMAL_END, esc("[2J") + esc("[H") + NORMAL_END},
    {"inactivity_exit", [] { inactivity_exit(); },
     esc("[2J") + INACTIVITY_END, esc("[2J") + esc("[H") + INACTIVITY_END},
};
// clang-format on

TEST_F(DoorTest, PrimitivesWriteTheirBytesToTheLocalScreenWhenNoPortIsNamed) {
    for (const auto& c : primitive_cases) {
        console().clear_captured();
        c.call();
        EXPECT_EQ(local_output(), c.bytes) << c.name;
    }
}

TEST_F(DoorTest, PrimitivesSendTheirBytesToTheCallerWhenAPortIsNamed) {
    sim::ScriptedLine& line = open_port(2);
    for (const auto& c : primitive_cases) {
        line.clear_sent();
        c.call();
        EXPECT_EQ(line_output(), c.bytes) << c.name;
    }
    // Nothing clears the local capture inside the loop, so this one check covers all the cases.
    EXPECT_EQ(local_output(), "");
}

// The local half has to run before open_port, which moves the output to the line.
TEST_F(DoorTest, ClosingMessagesStartAtTheTopLeftOnBothSides) {
    for (const auto& c : closing_cases) {
        console().clear_captured();
        c.call();
        EXPECT_EQ(local_output(), c.local_bytes) << c.name;
    }
    sim::ScriptedLine& line = open_port(1);
    for (const auto& c : closing_cases) {
        line.clear_sent();
        c.call();
        EXPECT_EQ(line_output(), c.line_bytes) << c.name;
    }
}

TEST_F(DoorTest, RouteIsDecidedAgainOnEveryCall) {
    open_port(1);
    send_out("to caller ");
    route_to(0);
    send_out("to screen");
    // erase_line runs under both routes, so its sequence must show up once on each side.
    erase_line();
    route_to(1);
    erase_line();

    EXPECT_EQ(line_output(), "to caller " + esc("[K"));
    EXPECT_EQ(local_output(), "to screen" + esc("[K"));
}

TEST_F(DoorTest, RowOfEscapesShowsAsGreenLettersAndLeavesAttributesOff) {
    set_cursor(3, 1);
    send_out_2(row_of_escapes.c_str());
    send_out("x");

    support::Screen screen;
    screen.feed(local_output());
    EXPECT_EQ(screen.row(3), std::string(80, 'e'));
    EXPECT_EQ(screen.cell(3, 1).fg, 2);
    EXPECT_EQ(screen.cell(3, 80).fg, 2);
    // The 80 letters fill row 3 exactly, so x falls on the first column of row 4, in the default
    // colour because the last e ended with a reset.
    EXPECT_EQ(screen.cell(4, 1).ch, U'x');
    EXPECT_EQ(screen.cell(4, 1).fg, support::Screen::default_colour);
}

}  // namespace
}  // namespace door_test
