// The file window: what display_file puts on rows 3 to 21.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "tests/editor/test_window_fixture.h"

namespace {

using window_fixture::EditorTest;
using window_fixture::fill_every_row;
using window_fixture::numbered_lines;
using window_fixture::set_document;

// Sets up a document, calls display_file with a first line, a scroll column and a first row, and
// checks what arrives. All tests but the last go through draw(), which fills the screen with
// letters first, so a row that keeps its letters was not touched and an empty one was cleared. The
// last test leaves draw() out and compares the raw output byte by byte, which the filling would
// spoil.
class WindowTest : public EditorTest {
protected:
    // Draws over a screen full of letters, so that rows left uncleared show.
    support::Screen& draw(int start_line, int start_col, int row) {
        send_out(fill_every_row().c_str());
        run([&] { display_file(start_line, start_col, row); });
        return screen();
    }
};

TEST_F(WindowTest, EmptyDocumentShowsTheEndMarkerAndClearsTheRest) {
    support::Screen& shown = draw(1, 1, 3);
    EXPECT_EQ(shown.row(3), "{eof}");
    for (int row = 4; row <= 21; ++row) {
        EXPECT_EQ(shown.row(row), "") << "row " << row;
    }
    // The filling gives row n the nth letter, so rows 2 and 22 still hold b and v: the drawing
    // stays within rows 3 to 21.
    EXPECT_EQ(shown.row(2), std::string(10, 'b'));
    EXPECT_EQ(shown.row(22), std::string(10, 'v'));
}

TEST_F(WindowTest, FiftyLinesScrolledToThirtySix) {
    set_document(numbered_lines(50));
    support::Screen& shown = draw(36, 1, 3);
    for (int row = 3; row <= 17; ++row) {
        EXPECT_EQ(shown.row(row), "line " + std::to_string(row + 33)) << "row " << row;
    }
    EXPECT_EQ(shown.row(18), "{eof}");
    for (int row = 19; row <= 21; ++row) {
        EXPECT_EQ(shown.row(row), "") << "row " << row;
    }
}

TEST_F(WindowTest, HorizontalOffsetShowsEightyColumnsFromTheScrollColumn) {
    std::string long_line;
    for (int n = 0; n < 200; ++n) {
        // The pattern has no blanks and repeats only after 90 characters, more than the 80 shown,
        // so a window that is a few columns off cannot match.
        long_line += static_cast<char>('!' + n % 90);
    }
    set_document({long_line, "short", std::string(10, 'x'), "{eof}"});
    support::Screen& shown = draw(1, 11, 3);
    EXPECT_EQ(shown.row(3), long_line.substr(10, 80));
    EXPECT_EQ(shown.row(4), "") << "a line that ends before the scroll column";
    EXPECT_EQ(shown.row(5), "") << "a line that ends right at the scroll column";
    EXPECT_EQ(shown.row(6), "") << "the end-marker row is drawn with the same offset";
    EXPECT_EQ(shown.row(7), "");
}

TEST_F(WindowTest, PartOfALineBeforeTheScrollColumnIsSkipped) {
    set_document({"abcdefghij", "{eof}"});
    support::Screen& shown = draw(1, 6, 3);
    EXPECT_EQ(shown.row(3), "fghij");
    EXPECT_EQ(shown.row(4), "");
}

TEST_F(WindowTest, EscapeIsAGreenLetterEAndHighBytesPassUnchanged) {
    // The literal is split because the b would otherwise be read as part of the hex escape.
    set_document({"a\x1b"
                  "b\xb0\xdb",
                  "next"});
    support::Screen& shown = draw(1, 1, 3);
    EXPECT_EQ(shown.row(3), "aeb\xb0\xdb");
    EXPECT_EQ(shown.cell(3, 2).fg, 2);
    EXPECT_EQ(shown.cell(3, 3).fg, support::Screen::default_colour);
    EXPECT_EQ(shown.cell(3, 4).ch, U'\u2591');
    EXPECT_EQ(shown.row(4), "next") << "the escape took one column and acted on nothing";
    EXPECT_NE(pc.output().find("\xb0\xdb"), std::string::npos);
}

TEST_F(WindowTest, EndMarkerInTheMiddleHidesTheLinesBehindIt) {
    set_document({"first", "{eof}", "hidden", "also hidden"});
    support::Screen& shown = draw(1, 1, 3);
    EXPECT_EQ(shown.row(3), "first");
    EXPECT_EQ(shown.row(4), "{eof}");
    EXPECT_EQ(shown.row(5), "");
    EXPECT_EQ(shown.row(6), "");
}

TEST_F(WindowTest, RedrawFromARowLeavesTheRowsAboveAlone) {
    set_document(numbered_lines(30));
    support::Screen& shown = draw(1, 1, 12);
    for (int row = 3; row <= 11; ++row) {
        EXPECT_EQ(shown.row(row), std::string(10, static_cast<char>('a' + row - 1))) << "row " << row;
    }
    for (int row = 12; row <= 21; ++row) {
        EXPECT_EQ(shown.row(row), "line " + std::to_string(row - 2)) << "row " << row;
    }
}

// Over a slow line every byte counts: a row is its text and one erase,
// never padding blanks.
// A full row needs no erase, and must get none: the terminal would take
// its last character with it.
TEST_F(WindowTest, EachRowIsItsTextAndOneEraseUnlessItIsFull) {
    set_document({std::string(120, 'x'), "ab"});
    run([] { display_file(1, 1, 3); });
    // The 120-character line is cut at 80 and gets no erase, while "ab" and the marker do; the
    // rows below the marker get a cursor position and an erase.
    std::string expected = "\x1b[3;1H" + std::string(80, 'x') + "\x1b[4;1Hab\x1b[K" + "\x1b[5;1H{eof}\x1b[K";
    for (int row = 6; row <= 21; ++row) {
        expected += "\x1b[" + std::to_string(row) + ";1H\x1b[K";
    }
    EXPECT_EQ(pc.output(), expected);
}

}  // namespace
