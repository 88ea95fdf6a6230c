// Text entry: the legend, typing in both modes, the extended-character
// maps, the line's 255-character limit and what reaches the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/test_editing_fixture.h"
#include "tests/support/case_name.h"

namespace {

using editing::EditingTest;
using editing::position;
using editing::slot_text;
using editing::text_of_length;
using window_fixture::document_lines;
using window_fixture::set_document;

// Runs edit_it on key presses queued in advance and checks the text left in the document slots,
// the mode globals, the position and the screen. Ctrl-Q ends each run. Tests of the final state go
// through type(); those of the legend take a snapshot one second after the keys and send Ctrl-Q a
// second later, since leaving text entry replaces the legend. Globals such as insert_flag outlast
// a run, so the loops set or reset them before a round.
const char BACKSPACE = 8, CTRL_I = 9, CTRL_K = 11, ENTER = 13, CTRL_Q = 17, CTRL_U = 21, CTRL_E = 5;

// The two strings match place by place, 'a' with 'A' and '1' with '!'. Each has 47 characters,
// which with the 33 columns of label in front of them fill a legend row to column 80.
const std::string KEYS = "abcdefghijklmnopqrstuvwxyz1234567890`-=\\[];',./";
const std::string SHIFTED = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()~_+|{}:\"<>?";

// Goes through unsigned char so that a byte above 127 does not count as negative. 'a' is 97, so
// factor 95 gives 192 and factor 128 gives 225.
std::string shifted_by(const std::string& keys, int factor) {
    std::string out;
    for (char c : keys) {
        out += static_cast<char>((static_cast<unsigned char>(c) + factor) % 256);
    }
    return out;
}

class TextEntry : public EditingTest {
protected:
    // Runs text entry on `keys`, then Ctrl-Q.
    void type(const std::string& keys) {
        pc.press(keys + CTRL_Q);
        run([] { edit_it(); });
    }

    // Runs text entry on `keys` and returns the screen as it stood before
    // Ctrl-Q took the legend away.
    support::Screen& type_and_look(const std::string& keys) {
        // Filled while edit_it runs, so it can be fed to the screen only afterwards. look_ is not
        // cleared between calls: a second call in one test would draw over the first picture.
        std::string before_exit;
        pc.press(keys);
        snapshot_at(pc.now() + host::seconds(1), before_exit);
        pc.press_at(pc.now() + host::seconds(2), std::string(1, CTRL_Q));
        run([] { edit_it(); });
        look_.feed(before_exit);
        return look_;
    }

private:
    support::Screen look_;
};

TEST_F(TextEntry, LegendShowsTheKeysAndWhatTheyType) {
    support::Screen& screen = type_and_look("");
    EXPECT_EQ(menu_string1, KEYS);
    EXPECT_EQ(menu_string2, SHIFTED);
    EXPECT_EQ(screen.row(22), " (Ctrl K) Ext Chars         Key  " + KEYS);
    EXPECT_EQ(screen.row(23), " (Ctrl I) Ins/Ovr           Norm " + KEYS);
    EXPECT_EQ(screen.row(24), " (Ctrl Q) Main Menu         Shft " + SHIFTED);
    EXPECT_EQ(screen.cursor(), (support::Screen::Position{3, 1}));
    // Ctrl-Q brings the main menu's legend back.
    EXPECT_EQ(shown().row(23).substr(0, 12), " (M)enu off ");
}

TEST_F(TextEntry, TheActiveModeWordBlinksAndCtrlIFlipsIt) {
    struct mode_case {
        std::string keys;
        int insert_after;
        int blinking_col;  // first column of the blinking word
    };
    const mode_case cases[] = {{"", 1, 11}, {std::string(1, CTRL_I), 0, 15}, {std::string(2, CTRL_I), 1, 11}};
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        insert_flag = 1;
        support::Screen screen;
        std::string before_exit;
        pc.press(c.keys);
        snapshot_at(pc.now() + host::seconds(1), before_exit);
        pc.press_at(pc.now() + host::seconds(2), std::string(1, CTRL_Q));
        run([] { edit_it(); });
        screen.feed(before_exit);
        EXPECT_EQ(insert_flag, c.insert_after);
        EXPECT_EQ(screen.row(23), " (Ctrl I) Ins/Ovr           Norm " + KEYS) << "the rest of row 23 stays";
        for (int col = 11; col <= 17; ++col) {
            // Ins fills columns 11 to 13 and Ovr 15 to 17; the slash at 14 must not blink in
            // either mode.
            const bool in_word = col >= c.blinking_col && col < c.blinking_col + 3;
            EXPECT_EQ(screen.cell(23, col).blink, in_word) << "column " << col;
        }
    }
}

TEST_F(TextEntry, CtrlKCyclesTheMapsShownOnRowsTwentyThreeAndTwentyFour) {
    const int factors[] = {95, 128, 0};
    std::string keys;
    for (int presses = 1; presses <= 3; ++presses) {
        SCOPED_TRACE(presses);
        // The string grows by one press a round and the state is reset, so round 2 presses Ctrl-K
        // twice from the start and expects 128; the third press returns to 0.
        keys += CTRL_K;
        window_fixture::reset_editor_state();
        support::Screen screen;
        std::string before_exit;
        pc.press(keys);
        snapshot_at(pc.now() + host::seconds(1), before_exit);
        pc.press_at(pc.now() + host::seconds(2), std::string(1, CTRL_Q));
        run([] { edit_it(); });
        screen.feed(before_exit);
        const int factor = factors[presses - 1];
        EXPECT_EQ(ext_factor, factor);
        EXPECT_EQ(screen.row(22), " (Ctrl K) Ext Chars         Key  " + KEYS);
        EXPECT_EQ(screen.row(23).substr(33), shifted_by(KEYS, factor));
        EXPECT_EQ(screen.row(24).substr(33), shifted_by(SHIFTED, factor));
        EXPECT_EQ(screen.cursor(), (support::Screen::Position{3, 1}));
    }
}

// typed is unsigned because values such as 192 do not fit a signed char. googletest finds PrintTo
// through its argument and uses it to describe the case in a failure.
struct translation_case {
    int ctrl_k_presses;
    char key;
    unsigned char typed;
    friend void PrintTo(const translation_case& c, std::ostream* out) {
        *out << c.ctrl_k_presses << " Ctrl-K, key " << static_cast<int>(c.key) << " types "
             << static_cast<int>(c.typed);
    }
};

class Translation : public TextEntry, public ::testing::WithParamInterface<translation_case> {};

TEST_P(Translation, TypedKeyBecomesItsCharacter) {
    const translation_case& c = GetParam();
    // On an empty line the typed character is the only one, so the size check also shows that
    // Ctrl-K itself types nothing.
    set_document({""});
    type(std::string(static_cast<std::size_t>(c.ctrl_k_presses), CTRL_K) + c.key);
    ASSERT_EQ(slot_text(1).size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(slot_text(1)[0]), c.typed);
}

// The factor is added to the key: '!' is 33 and gives 128 with 95, '~' is 126 and gives 254 with
// 128. A space and the escape typed by Ctrl-U stay the same in the maps tested.
INSTANTIATE_TEST_SUITE_P(Cases, Translation,
                         ::testing::Values(translation_case{0, 'a', 'a'}, translation_case{1, 'a', 192},
                                           translation_case{1, '!', 128}, translation_case{2, 'a', 225},
                                           translation_case{2, '~', 254}, translation_case{3, 'a', 'a'},
                                           translation_case{1, ' ', ' '}, translation_case{2, ' ', ' '},
                                           translation_case{0, CTRL_U, 27}, translation_case{1, CTRL_U, 27},
                                           translation_case{2, CTRL_U, 27}));

TEST_F(TextEntry, CtrlUTypesAnEscapeShownAsAGreenE) {
    start_with({"ab"}, {2, 3, 1, 1});
    type(std::string(1, CTRL_U));
    // Written in octal, which ends after three digits; a hex escape would take the b as a further
    // digit.
    EXPECT_EQ(slot_text(1), "a\033b");
    EXPECT_EQ(shown().row(3), "aeb");
    EXPECT_EQ(shown().cell(3, 2).fg, 2);
    expect_window_as_freshly_drawn();
}

// start and end hold screen column, screen row, top line and scroll column, so the place in the
// line is column + scroll column - 1. After the 80th character is typed at {80, 3, 1, 1} the
// window has moved 5 columns, and {76, 3, 1, 6} is place 81.
struct typing_case {
    const char* name;
    int insert;
    std::string line;
    position start;
    std::string keys;
    std::string line_after;
    position end;
    friend void PrintTo(const typing_case& c, std::ostream* out) { *out << c.name; }
};

class Typing : public TextEntry, public ::testing::WithParamInterface<typing_case> {};

TEST_P(Typing, ChangesTheLineAndKeepsTheScreenInStep) {
    const typing_case& c = GetParam();
    start_with({c.line, "below"}, c.start);
    insert_flag = c.insert;
    type(c.keys);
    EXPECT_EQ(slot_text(1), c.line_after);
    EXPECT_EQ(slot_text(2), "below");
    EXPECT_EQ(editing::current_position(), c.end);
    expect_window_as_freshly_drawn();
}

// Must stand above TYPING_CASES, which is built from them: objects in one source file are
// constructed in the order of their definitions.
const std::string L255 = text_of_length(255);
const std::string L256 = text_of_length(256);

// clang-format off
const typing_case TYPING_CASES[] = {
    {"InsertInTheMiddle", 1, "abcd", {3, 3, 1, 1}, "XY", "abXYcd", {5, 3, 1, 1}},
    {"OverwriteInTheMiddle", 0, "abcd", {3, 3, 1, 1}, "XY", "abXY", {5, 3, 1, 1}},
    {"OverwriteAppendsAtTheEnd", 0, "ab", {3, 3, 1, 1}, "XYZ", "abXYZ", {6, 3, 1, 1}},
    {"InsertAtColumnEightyScrolls", 1, text_of_length(79), {80, 3, 1, 1}, "Z", text_of_length(79) + "Z",
     {76, 3, 1, 6}},
    {"OverwriteAtColumnEightyScrolls", 0, text_of_length(79), {80, 3, 1, 1}, "Z", text_of_length(79) + "Z",
     {76, 3, 1, 6}},
    {"InsertAtTheLastPlaceReplacesInPlace", 1, L255, {80, 3, 1, 176}, "XY", L255.substr(0, 254) + "Y",
     {80, 3, 1, 176}},
    {"OverwriteAtTheLastPlaceReplacesInPlace", 0, L255, {80, 3, 1, 176}, "XY", L255.substr(0, 254) + "Y",
     {80, 3, 1, 176}},
    {"InsertIntoA255LineDropsItsLastCharacter", 1, L255, {1, 3, 1, 1}, "Z", "Z" + L255.substr(0, 254),
     {2, 3, 1, 1}},
    {"InsertIntoA256LineKeepsThe256th", 1, L256, {1, 3, 1, 1}, "Z", "Z" + L256.substr(0, 254) + L256[255],
     {2, 3, 1, 1}},
    {"HighBytesTypeNothing", 1, "ab", {2, 3, 1, 1}, "\x80\xc8\xff", "ab", {2, 3, 1, 1}},
    {"OtherControlKeysTypeNothing", 1, "ab", {2, 3, 1, 1}, "\x02\x03\x06\x0c\x1a", "ab", {2, 3, 1, 1}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Typing, ::testing::ValuesIn(TYPING_CASES), support::case_name());

// A typed character costs one byte in overwrite mode, and in insert mode
// the rest of the row from the cursor; between the loop's placements of
// the cursor nothing else is sent.
TEST_F(TextEntry, TypingSendsOnlyWhatChangedOnTheRow) {
    const std::string expected[] = {
        "\x1b[3;3H"
        "X"
        "\x1b[3;4H",  // overwrite
        "\x1b[3;3H"
        "\x1b[3;3H\x1b[KXcd"
        "\x1b[3;4H",  // insert
    };
    for (int insert = 0; insert <= 1; ++insert) {
        set_document({"abcd"});
        editing::place({3, 3, 1, 1});
        insert_flag = insert;
        pc.clear_output();
        type("X");
        // The expected bytes are one unbroken piece, so anything sent in between would break the
        // match. Insert mode erases from column 3 and sends "Xcd", the new character and the tail
        // behind it.
        EXPECT_NE(pc.output().find(expected[insert]), std::string::npos) << "insert " << insert;
    }
}

TEST_F(TextEntry, TheEndMarkerTakesNoTextUntilEnterMakesItALine) {
    start_with({}, {1, 3, 1, 1});
    type(std::string("ab") + CTRL_U);
    EXPECT_EQ(document_lines(), std::vector<std::string>{});
    EXPECT_EQ(slot_text(1), "{eof}");

    // Enter puts an empty line in front of the marker and leaves the cursor below it; Ctrl-E goes
    // back up, and "cd" lands on the new line.
    type(std::string(1, ENTER) + CTRL_E + "cd");
    EXPECT_EQ(document_lines(), std::vector<std::string>{"cd"});
    expect_window_as_freshly_drawn();
}

TEST_F(TextEntry, EachEntryStartsWithNormalKeysButKeepsTheMode) {
    set_document({""});
    type(std::string(1, CTRL_K) + CTRL_I);
    EXPECT_EQ(ext_factor, 95);
    EXPECT_EQ(insert_flag, 0);
    // ext_factor is still 95 from the first run; if the new entry did not start from normal keys,
    // 'a' would be stored as 192.
    type("a");
    EXPECT_EQ(slot_text(1), "a");
    EXPECT_EQ(insert_flag, 0);
}

// A join onto a line of 255 or 256 characters leaves the cursor at 255 or
// 256, where typing would run past the line's buffer: the key is refused.
TEST_F(TextEntry, KeysTypedBehindPosition254AfterAJoinAreRefused) {
    struct refused_case {
        std::string upper, lower;
        std::string joined;
    };
    const refused_case cases[] = {{L255, "", L255}, {L256, "", L256}, {L255, "a", L255 + "a"}};
    for (int insert = 0; insert <= 1; ++insert) {
        for (const refused_case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "insert " << insert << ", lengths " << c.upper.size() << "+" << c.lower.size());
            window_fixture::reset_editor_state();
            start_with({c.upper, c.lower, "last"}, {1, 4, 1, 1});
            insert_flag = insert;
            // Backspace in the first column of the second line joins it to the first, then three
            // characters are tried. Finding "last" in slot 2 shows that exactly one line went.
            type(std::string(1, BACKSPACE) + "xyz");
            EXPECT_EQ(slot_text(1), c.joined);
            EXPECT_EQ(slot_text(2), "last");
            EXPECT_GE(char_no(), 255);
            expect_window_as_freshly_drawn();
        }
    }
}

}  // namespace
