// The main menu in-process: the header row, the legend, the command table,
// the exit question and the critical-error handler.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "door/door.h"
#include "tests/editor/test_window_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen_texts;

using window_fixture::document_lines;
using window_fixture::EditorTest;
using window_fixture::numbered_lines;

const char DISPLAY_FILE[] = "WC30/DISP/DOORS.BBS";

// A test first asks for its snapshots and then calls run_menu(), which plays the keys on simulated
// time and fills them. A snapshot holds the output from the beginning, so the difference between
// two of them is what the keys in between caused.
class MenuTest : public EditorTest {
protected:
    // Keys one second apart from second 1 on; the last two confirm the exit.
    void run_menu(const std::vector<std::string>& keys) {
        // With no keys X falls on second 1 and y on second 2; with six keys they fall on 7 and 8.
        // The given keys must end back at the menu, or X and y would answer whatever is still
        // waiting for input.
        int at = 1;
        for (const std::string& key : keys) {
            pc.press_at(host::seconds(at++), key);
        }
        pc.press_at(host::seconds(at++), "X");
        pc.press_at(host::seconds(at), "y");
        EXPECT_EQ(run(main_menu), std::nullopt) << "the menu returned after the exit question";
    }

    // The local output at `second` + 0.5 s: the screen while the menu
    // waits for the key due at `second` + 1.
    std::string& output_after_key(int second) {
        // The string is still empty when its reference is handed out and is filled during
        // run_menu(), so this must be called before it.
        snapshots_.emplace_back();
        // Half a second puts the snapshot between two keys: for 3 it is taken at 3.5 s, after the
        // third key and before the fourth. For 0 it shows the menu before any key.
        snapshot_at(host::seconds(second) + host::milliseconds(500), snapshots_.back());
        return snapshots_.back();
    }

private:
    // A deque, so that the snapshots already scheduled keep their place.
    std::deque<std::string> snapshots_;
};

TEST_F(MenuTest, StartsOnAnEmptyDocumentWithoutAQuestion) {
    // Five lines are put in first, so that {eof} in row 3 proves that the menu emptied the
    // document.
    window_fixture::set_document(numbered_lines(5));
    const std::string& ready = output_after_key(0);
    run_menu({});
    support::Screen shown;
    shown.feed(ready);
    EXPECT_EQ(shown.row(1), "C:\\WC30\\DISP\\DOORS.BBS");
    EXPECT_EQ(shown.row(3), "{eof}");
    EXPECT_EQ(shown.row(22), "");
    EXPECT_EQ(shown.row(23), MENU_LEGEND_23);
    EXPECT_EQ(shown.row(24), MENU_LEGEND_24);
    EXPECT_EQ(shown.cursor(), (support::Screen::Position{3, 1}));
    EXPECT_EQ(ready.find("Continue?"), std::string::npos);
    // The start has used up the one new document that is made without a question; N asks from then
    // on.
    EXPECT_EQ(first_time, 0);
}

TEST_F(MenuTest, HeaderRowShowsTheJoinedName) {
    std::strcpy(drive, "D:\\");
    std::strcpy(path, "BBS\\");
    std::strcpy(file, "NEWS.ANS");
    const std::string& ready = output_after_key(0);
    run_menu({});
    EXPECT_EQ(window_fixture::row_of(ready, 1), "D:\\BBS\\NEWS.ANS");
}

TEST_F(MenuTest, AnswerOtherThanYesAtTheExitKeepsEverything) {
    pc.write_file(DISPLAY_FILE, "one\r\ntwo\r\nthree\r\n");
    const std::string& asked = output_after_key(5);
    const std::string& after = output_after_key(6);
    run_menu({"L", "y", "\x18", "\x04", "x", "N"});
    support::Screen question;
    question.feed(asked);
    EXPECT_EQ(question.row(23), LOSE_EDITS_WARNING);
    EXPECT_EQ(question.row(24), CONTINUE_QUESTION);
    support::Screen shown;
    shown.feed(after);
    EXPECT_EQ(shown.row(22), "");
    EXPECT_EQ(shown.row(23), MENU_LEGEND_23);
    EXPECT_EQ(shown.row(24), MENU_LEGEND_24);
    // Row, then column: Ctrl-X moved from row 3 to row 4 and Ctrl-D from column 1 to column 2, and
    // the refused exit must keep that place.
    EXPECT_EQ(shown.cursor(), (support::Screen::Position{4, 2}));
    EXPECT_EQ(document_lines(), (std::vector<std::string>{"one", "two", "three"}));
}

// Each command letter, in lower case as in upper, starts its command; a
// question answered "n" brings the menu back.
struct letter_case {
    const char* name;
    // Must finish the command as well as start it: Enter ends a name prompt, a space ends the
    // preview and Ctrl-Q ends text entry.
    std::vector<std::string> keys;
    std::string shows;
    friend void PrintTo(const letter_case& c, std::ostream* out) { *out << c.name; }
};

class CommandLetters : public MenuTest, public ::testing::WithParamInterface<letter_case> {};

TEST_P(CommandLetters, StartTheirCommands) {
    const letter_case& c = GetParam();
    const std::string& ready = output_after_key(0);
    run_menu(c.keys);
    // The search starts behind the opening screen, which has an {eof} in row 3 itself and must not
    // count as the answer to a command.
    EXPECT_NE(pc.output().find(c.shows, ready.size()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Menu, CommandLetters,
    ::testing::Values(letter_case{"load", {"l", "n"}, LOSE_EDITS_WARNING},
                      letter_case{"save", {"s", "n"}, OVERWRITE_WARNING},
                      letter_case{"new", {"n", "n"}, LOSE_EDITS_WARNING},
                      letter_case{"preview", {"c", " "}, "\x1b[2J\x1b[0m\x1b[K"},
                      letter_case{"drive", {"d", "\r"}, " (Ctrl I) "},
                      letter_case{"path", {"p", "\r"}, " (Ctrl I) "},
                      letter_case{"file", {"f", "\r"}, " (Ctrl I) "},
                      letter_case{"text_entry", {"m", "\x11"}, " (Ctrl I) "},
                      letter_case{"refresh", {"r"}, "\x1b[3;1H{eof}\x1b[K\x1b[4;1H\x1b[K"}),
    support::case_name());

// Keys that are no command leave the screen as it was: the menu only puts
// the cursor back where it stands.
TEST_F(MenuTest, OtherKeysDoNothing) {
    const std::string& ready = output_after_key(0);
    const std::string& after = output_after_key(6);
    run_menu({"q", "z", "1", "\xc8", "\xff", "\x02"});
    std::string cursor_placed;
    for (int key = 0; key < 6; ++key) {
        // Six keys give six placements at row 3, column 1; the snapshot is taken before X arrives
        // on second 7.
        cursor_placed += "\x1b[3;1H";
    }
    EXPECT_EQ(after.substr(ready.size()), cursor_placed);
}

// "R" redraws the window and nothing else, and leaves the cursor where it
// was.
TEST_F(MenuTest, RefreshRedrawsOnlyTheWindow) {
    pc.write_file(DISPLAY_FILE, "alpha\r\nbeta\r\n");
    const std::string& before = output_after_key(3);
    const std::string& after = output_after_key(4);
    run_menu({"L", "y", "\x18", "R"});
    support::Screen shown;
    // Fills each row with ten copies of its own letter, a in row 1 to y in row 25. A row that R
    // leaves alone keeps its letters, while the empty row 21 shows that the window was erased to
    // its end.
    shown.feed(window_fixture::fill_every_row());
    shown.feed(after.substr(before.size()));
    EXPECT_EQ(shown.row(1), std::string(10, 'a'));
    EXPECT_EQ(shown.row(2), std::string(10, 'b'));
    EXPECT_EQ(shown.row(3), "alpha");
    EXPECT_EQ(shown.row(4), "beta");
    EXPECT_EQ(shown.row(5), "{eof}");
    EXPECT_EQ(shown.row(21), "");
    for (int row = 22; row <= 25; ++row) {
        EXPECT_EQ(shown.row(row), std::string(10, static_cast<char>('a' + row - 1))) << "row " << row;
    }
    EXPECT_EQ(shown.cursor(), (support::Screen::Position{4, 1}));
}

// The document can be browsed and scrolled from the menu, with the control
// keys and the local arrow keys alike.
TEST_F(MenuTest, CursorKeysBrowseAndScrollTheDocument) {
    std::string lines;
    for (int n = 1; n <= 30; ++n) {
        lines += "row " + std::to_string(n) + "\r\n";
    }
    pc.write_file(DISPLAY_FILE, lines);
    std::vector<std::string> keys = {"L", "y"};
    for (int n = 0; n < 19; ++n) {
        keys.push_back(n % 2 == 0 ? "\x18" : std::string("\0P", 2));
    }
    keys.push_back("\x04");
    keys.push_back(std::string("\0M", 2));
    const std::string& scrolled = output_after_key(static_cast<int>(keys.size()));
    run_menu(keys);
    support::Screen shown;
    shown.feed(scrolled);
    EXPECT_EQ(shown.row(3), "row 6");
    EXPECT_EQ(shown.row(17), "row 20");
    EXPECT_EQ(shown.cursor(), (support::Screen::Position{17, 3}));
    EXPECT_EQ((std::vector<int>{file_disp_line, cursor_y, cursor_x}), (std::vector<int>{6, 17, 3}));
}

TEST_F(MenuTest, EveryNewDocumentAfterTheFirstAsks) {
    pc.write_file(DISPLAY_FILE, "kept\r\n");
    // L asks and y agrees; N asks and n refuses; the next n is the command again and Y agrees,
    // which is why the document ends up empty. The X added by run_menu() asks the fourth question.
    run_menu({"L", "y", "N", "n", "n", "Y"});
    EXPECT_EQ(document_lines(), std::vector<std::string>{});
    const std::string& output = pc.output();
    std::size_t questions = 0;
    for (std::size_t at = output.find(CONTINUE_QUESTION); at != std::string::npos;
         at = output.find(CONTINUE_QUESTION, at + 1)) {
        ++questions;
    }
    EXPECT_EQ(questions, 4u) << "load, two new documents and the exit";
}

struct handler_case {
    // Bit 15 decides about the message: 0x7FFF still prints it, while 0x8000 and -1, which have
    // the bit set, print nothing. The result is 2 either way.
    int ax;
    const char* shows;
};

TEST_F(MenuTest, CriticalErrorHandlerAlwaysFailsTheCall) {
    const handler_case cases[] = {
        {0x0000, "Cannot access drive!  "}, {0x1A02, "Cannot access drive!  "},
        {0x7FFF, "Cannot access drive!  "}, {static_cast<int>(0x8000), ""},
        {static_cast<int>(0x8123), ""},     {-1, ""},
    };
    for (const handler_case& c : cases) {
        // Without this, a case that prints nothing would still see the text of the cases before
        // it.
        pc.clear_output();
        EXPECT_EQ(handler(2, c.ax, 0, 0), 2) << std::hex << c.ax;
        EXPECT_EQ(pc.output(), c.shows) << std::hex << c.ax;
    }
}

}  // namespace
