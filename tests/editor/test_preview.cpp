// The colour preview: the document as a caller sees it, page by page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "tests/editor/test_window_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen_texts;

using window_fixture::EditorTest;
using window_fixture::numbered_lines;
using window_fixture::set_document;

// Colours as support::Screen reports them, in ANSI order: the sequence 44 gives background 4. The
// digits of a colour code follow the PC's order instead, where blue is 1, so @1F@ has to come out
// as BLUE.
constexpr int BLUE = 4;
constexpr int WHITE = 7;
constexpr int RED = 1;

class PreviewTest : public EditorTest {
protected:
    // Runs the preview with keys at the given seconds; returns what the
    // screen showed at `look_at` seconds.
    std::string preview_with_keys(const std::vector<std::pair<int, std::string>>& keys, int look_at) {
        std::string snapshot;
        snapshot_at(host::seconds(look_at), snapshot);
        for (const auto& [at, key] : keys) {
            pc.press_at(host::seconds(at), key);
        }
        EXPECT_EQ(run(color_preview), std::nullopt) << "the preview waited for more keys than it was given";
        // To show a page, look_at must lie before the last key, because that key ends the preview
        // and brings back the main screen.
        return snapshot;
    }
};

support::Screen& shown_on(support::Screen& screen, const std::string& bytes) {
    screen.feed(bytes);
    return screen;
}

TEST_F(PreviewTest, EmptyDocumentClearsResetsAndWaitsForOneKey) {
    // Text that the preview has to clear away. Emptying the record afterwards lets the snapshot
    // begin with the preview's own first byte, so it can be compared whole.
    send_out("left over");
    pc.clear_output();
    const std::string during = preview_with_keys({{2, " "}}, 1);
    EXPECT_EQ(during, "\x1b[2J\x1b[0m\x1b[K");
    support::Screen& after = screen();
    EXPECT_EQ(after.row(1), "C:\\WC30\\DISP\\DOORS.BBS");
    EXPECT_EQ(after.row(3), "{eof}");
    EXPECT_EQ(after.row(24), MENU_LEGEND_24);
}

TEST_F(PreviewTest, TwentyFiveLinesFillOnePageWithoutAPause) {
    set_document(numbered_lines(25));
    support::Screen page;
    shown_on(page, preview_with_keys({{2, " "}}, 1));
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(page.row(row), "line " + std::to_string(row)) << "row " << row;
    }
}

// A local extended key is two bytes; both go at the page break, and the
// preview moves on by one page only.
TEST_F(PreviewTest, TwentySixthLineStartsTheSecondPageAfterAKey) {
    set_document(numbered_lines(26));
    std::string first_page;
    snapshot_at(host::seconds(1), first_page);
    support::Screen second;
    shown_on(second, preview_with_keys({{2, std::string("\0H", 2)}, {4, " "}}, 3));
    EXPECT_EQ(window_fixture::row_of(first_page, 25), "line 25");
    EXPECT_EQ(second.row(1), "line 26");
    for (int row = 2; row <= 25; ++row) {
        EXPECT_EQ(second.row(row), "") << "row " << row;
    }
}

struct rendering_case {
    const char* name;
    std::string line;
    std::string shown;
    int col;  // a cell whose colours are checked
    int fg;
    int bg;
    bool bold;
    friend void PrintTo(const rendering_case& c, std::ostream* out) { *out << c.name; }
};

class Rendering : public PreviewTest, public ::testing::WithParamInterface<rendering_case> {};

TEST_P(Rendering, ShowsTheLineAsACallerSeesIt) {
    const rendering_case& c = GetParam();
    set_document({c.line});
    support::Screen page;
    shown_on(page, preview_with_keys({{2, " "}}, 1));
    EXPECT_EQ(page.row(1), c.shown);
    const support::Screen::Cell cell = page.cell(1, c.col);
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
    EXPECT_EQ(cell.bold, c.bold);
}

constexpr int DEFAULT = support::Screen::default_colour;

// An @ that opens no code is printed, and the next @ is tried afresh. In "text @word@1F@rest" the
// pair around word is no code, but its second @ opens @1F@, so the r in column 11 is the first
// coloured cell. In "@@1F@x" the first @ is printed and the second opens the code.
INSTANTIATE_TEST_SUITE_P(
    Preview, Rendering,
    ::testing::Values(
        rendering_case{"colour_code", "Hello @1F@World", "Hello World", 7, WHITE, BLUE, true},
        rendering_case{"text_before_a_code_keeps_its_colours", "Hello @1F@World", "Hello World", 6, DEFAULT,
                       DEFAULT, false},
        rendering_case{"macro_keyword_left_out", "Hi @USER@there", "Hi there", 4, DEFAULT, DEFAULT, false},
        rendering_case{"lone_at_sign", "mail me @ home", "mail me @ home", 9, DEFAULT, DEFAULT, false},
        rendering_case{"at_sign_at_the_end", "the end@", "the end@", 8, DEFAULT, DEFAULT, false},
        rendering_case{"closing_at_opens_the_next_code", "text @word@1F@rest", "text @wordrest", 11, WHITE,
                       BLUE, true},
        rendering_case{"empty_candidate_then_code", "@@1F@x", "@x", 2, WHITE, BLUE, true},
        rendering_case{"lower_case_is_no_code", "@1f@x", "@1f@x", 5, DEFAULT, DEFAULT, false},
        rendering_case{"escape_sequence_acts", "A\x1b[31mB", "AB", 2, RED, DEFAULT, false}),
    support::case_name());

TEST_F(PreviewTest, ColourCodeSendsItsSequence) {
    set_document({"a @1F@b"});
    const std::string during = preview_with_keys({{2, " "}}, 1);
    // The 1 becomes background 44 and the F becomes bold white, 1;37; nothing else is sent between
    // the space and the b.
    EXPECT_NE(during.find("a \x1b[1;37;44mb"), std::string::npos);
}

TEST_F(PreviewTest, LongLineIsSentWholeAndWraps) {
    const std::string long_line = std::string(80, 'a') + std::string(20, 'b');
    set_document({long_line, "next"});
    const std::string during = preview_with_keys({{2, " "}}, 1);
    EXPECT_NE(during.find(long_line), std::string::npos);
    support::Screen page;
    shown_on(page, during);
    EXPECT_EQ(page.row(1), std::string(80, 'a'));
    // The row must read exactly "next", so the 16 wrapped b characters that the four new letters
    // do not cover have to be erased too.
    EXPECT_EQ(page.row(2), "next") << "the next line is placed over the wrapped rest";
}

TEST_F(PreviewTest, ColoursCarryAcrossLinesAndPages) {
    std::vector<std::string> lines = numbered_lines(26);
    lines[0] = "@1F@first";
    set_document(lines);
    support::Screen second;
    std::string first_page;
    // Scheduled ahead of preview_with_keys(), which plays the preview to its end before it
    // returns.
    snapshot_at(host::seconds(1), first_page);
    shown_on(second, preview_with_keys({{2, " "}, {4, " "}}, 3));
    support::Screen first;
    shown_on(first, first_page);
    EXPECT_EQ(first.cell(2, 1).bg, BLUE);
    EXPECT_EQ(second.row(1), "line 26");
    EXPECT_EQ(second.cell(1, 1).bg, BLUE);
    EXPECT_TRUE(second.cell(1, 1).bold);
    // Row 10 has no text on the second page, so its colour can come from the erase alone, which
    // fills cells with the current background.
    EXPECT_EQ(second.cell(10, 40).bg, BLUE) << "the page was cleared in the colours last set";
}

TEST_F(PreviewTest, MainScreenIsRedrawnAtItsScrollPositionAfterwards) {
    set_document(numbered_lines(30, "abcdefghij "));
    file_disp_line = 6;
    file_disp_col = 6;
    cursor_x = 4;
    cursor_y = 7;
    preview_with_keys({{2, " "}, {4, " "}}, 1);
    support::Screen& after = screen();
    EXPECT_EQ(after.row(1), "C:\\WC30\\DISP\\DOORS.BBS");
    EXPECT_EQ(after.row(2), "");
    EXPECT_EQ(after.row(3), "fghij 6");
    EXPECT_EQ(after.row(21), "fghij 24");
    EXPECT_EQ(after.row(22), "");
    EXPECT_EQ(after.row(23), MENU_LEGEND_23);
    EXPECT_EQ(after.row(25), "");
    EXPECT_EQ(after.cell(3, 1).bg, support::Screen::default_colour);
    EXPECT_EQ((std::vector<int>{file_disp_line, file_disp_col, cursor_x, cursor_y}),
              (std::vector<int>{6, 6, 4, 7}));
    EXPECT_EQ(window_fixture::document_lines(), numbered_lines(30, "abcdefghij "));
}

// The caller's Up key is three bytes over a 2400 bit/s line; all of them
// go at the page break, so the preview turns one page and then waits.
TEST_F(PreviewTest, RemoteCursorKeyAtAPageBreakTurnsOnePage) {
    use_drop_file("COM1:", "2400");
    sim::ScriptedLine& caller = pc.line(1);
    com1.setPort(1);
    com1.asynchInit();
    com1.setBaud(Node1.get_baud());
    set_document(numbered_lines(50));

    std::string second_page;
    // Second 20 lies between the two keys, so the copy ends with the second page and holds nothing
    // of the main screen.
    pc.machine().clock().schedule(host::seconds(20), [&] { second_page = caller.sent(); });
    pc.arrive_at(1, host::seconds(10), "\x1b[A");
    pc.arrive_at(1, host::seconds(30), "x");
    EXPECT_EQ(run(color_preview), std::nullopt);
    // com1 is a global that outlives the test, so the port has to be shut down here.
    com1.asynchReset();
    // Bytes a failing run left behind must not reach the next test.
    com1.flushInBuf();

    support::Screen page;
    shown_on(page, second_page);
    EXPECT_EQ(page.row(1), "line 26");
    EXPECT_EQ(page.row(25), "line 50");
    EXPECT_EQ(caller.waiting(), 0u);
    EXPECT_EQ(pc.output(), "") << "nothing of the preview on the local screen";
}

}  // namespace
