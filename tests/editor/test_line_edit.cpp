// Backspace, DEL and Enter: the document after a delete, join or split,
// where the cursor lands, and which part of the screen is redrawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/test_editing_fixture.h"
#include "tests/support/case_name.h"

namespace {

using editing::EditingTest;
using editing::lines_of_lengths;
using editing::position;
using editing::text_of_length;
using window_fixture::document_lines;
using window_fixture::numbered_lines;

// The value picks the byte check in the test below. FROM_ROW with from_row 3 and WHOLE_WINDOW
// expect the same bytes, because row 3 is the top of the window; WHOLE_WINDOW marks the cases
// where the scroll position changed as well.
enum redraw_kind {
    NOTHING,         // nothing is sent
    CURSOR_ROW,      // only the rest of the cursor's row
    FROM_ROW,        // one drawing of the window from a row down
    WHOLE_WINDOW,    // one drawing of the whole window
    WHOLE_THEN_ROW,  // the whole window (a scroll), then the cursor's row
};

// One key press and what must hold after it. A refused edit repeats its input as lines_after and
// end, with NOTHING drawn: lines of 200 and 57 characters would join to 257 and stay apart, while
// 200 and 56 join to 256.
struct edit_case {
    const char* name;
    std::vector<std::string> lines;
    position start;
    // Goes into insert_flag: with 1 Enter splits the line, with 0 it moves to the next one, except
    // on the end marker, where it still adds a line.
    int insert;
    char key;  // B Backspace, X DEL, E Enter
    std::vector<std::string> lines_after;
    position end;
    redraw_kind drawn;
    // Read for FROM_ROW alone: the row of the upper line that took part in the split or join.
    // Backspace on row 4 gives 3; Enter on row 4 gives 4, even behind the last character.
    int from_row = 3;
    friend void PrintTo(const edit_case& c, std::ostream* out) { *out << c.name; }
};

// FAIL() needs a function that returns void, and it leaves press() alone: the test still goes on
// to its comparisons, with the document unedited.
void press(char key) {
    switch (key) {
    case 'B': delete_left(); break;
    case 'X': delete_right(); break;
    case 'E': return_char(); break;
    default: FAIL() << "unknown key " << key;
    }
}

// Works on a copy, so the shared constants stay as they are. The index counts from 0 and may equal
// the size: with(TEN, 10, "") adds an empty eleventh line.
std::vector<std::string> with(std::vector<std::string> lines, std::size_t at, const std::string& text) {
    lines.insert(lines.begin() + static_cast<long>(at), text);
    return lines;
}

std::vector<std::string> without(std::vector<std::string> lines, std::size_t at) {
    lines.erase(lines.begin() + static_cast<long>(at));
    return lines;
}

// These stand above EDIT_CASES because the table copies them while it is built, and objects in one
// source file are initialised in the order of their definitions. Below it they would be read
// before construction.
const std::vector<std::string> TEN = numbered_lines(10);
const std::vector<std::string> THIRTY = numbered_lines(30);
const std::vector<std::string> FORTY_NINE = numbered_lines(49);
const std::vector<std::string> FIFTY = numbered_lines(50);
const std::string L100 = text_of_length(100);
const std::string L200 = text_of_length(200);

// clang-format off
const edit_case EDIT_CASES[] = {
    // Backspace.
    {"BackspaceRemovesTheCharacterBefore", {"abcdef"}, {4, 3, 1, 1}, 1, 'B', {"abdef"}, {3, 3, 1, 1}, CURSOR_ROW},
    {"BackspaceJoinsOntoAnEmptyFirstLine", {"", "abc", "def"}, {1, 4, 1, 1}, 1, 'B', {"abc", "def"},
     {1, 3, 1, 1}, FROM_ROW, 3},
    {"BackspaceJoinsBehindSeventyNine", lines_of_lengths({79, 5, 3}), {1, 4, 1, 1}, 1, 'B',
     {text_of_length(79) + text_of_length(5, 7), text_of_length(3, 14)}, {80, 3, 1, 1}, FROM_ROW, 3},
    {"BackspaceJoinsBehindEightyScrolls", lines_of_lengths({80, 5}), {1, 4, 1, 1}, 1, 'B',
     {text_of_length(80) + text_of_length(5, 7)}, {76, 3, 1, 6}, WHOLE_WINDOW},
    {"BackspaceJoinsBehindAHundredScrolls", lines_of_lengths({100, 5}), {1, 4, 1, 1}, 1, 'B',
     {L100 + text_of_length(5, 7)}, {76, 3, 1, 26}, WHOLE_WINDOW},
    {"BackspaceOnRowThreeScrollsUp", TEN, {1, 3, 6, 1}, 1, 'B', {"line 1", "line 2", "line 3", "line 4",
     "line 5line 6", "line 7", "line 8", "line 9", "line 10"}, {7, 7, 1, 1}, WHOLE_WINDOW},
    {"BackspaceInColumnOneOfAScrolledWindow", {L100}, {1, 3, 1, 6}, 1, 'B', {L100.substr(0, 4) + L100.substr(5)},
     {5, 3, 1, 1}, WHOLE_THEN_ROW},
    {"BackspaceRemovesAnEmptyLine", {"abc", "", "def"}, {1, 4, 1, 1}, 1, 'B', {"abc", "def"}, {4, 3, 1, 1},
     FROM_ROW, 3},
    {"BackspaceAtTheStartOfTheFirstLine", {"abc", "def"}, {1, 3, 1, 1}, 1, 'B', {"abc", "def"}, {1, 3, 1, 1},
     NOTHING},
    {"BackspaceAtTheStartOfTheEndMarker", {"abc"}, {1, 4, 1, 1}, 1, 'B', {"abc"}, {1, 4, 1, 1}, NOTHING},
    // DEL.
    {"DelRemovesTheCharacterUnder", {"abcdef"}, {3, 3, 1, 1}, 1, 'X', {"abdef"}, {3, 3, 1, 1}, CURSOR_ROW},
    {"DelRemovesUnderTheCursorOfAScrolledWindow", {L200}, {1, 3, 1, 101}, 1, 'X',
     {L200.substr(0, 100) + L200.substr(101)}, {1, 3, 1, 101}, CURSOR_ROW},
    {"DelJoinsTheNextLine", {"abc", "def", "ghi"}, {4, 3, 1, 1}, 1, 'X', {"abcdef", "ghi"}, {4, 3, 1, 1},
     FROM_ROW, 3},
    {"DelRemovesAnEmptyNextLine", {"abc", "", "ghi"}, {4, 3, 1, 1}, 1, 'X', {"abc", "ghi"}, {4, 3, 1, 1},
     FROM_ROW, 3},
    {"DelAtTheEndOfTheLastLine", {"abc"}, {4, 3, 1, 1}, 1, 'X', {"abc"}, {4, 3, 1, 1}, NOTHING},
    {"DelOnTheEndMarker", {"abc"}, {1, 4, 1, 1}, 1, 'X', {"abc"}, {1, 4, 1, 1}, NOTHING},
    // Enter.
    {"EnterSplitsAtTheCursor", {"0123456789", "next"}, {6, 3, 1, 1}, 1, 'E', {"01234", "56789", "next"},
     {1, 4, 1, 1}, FROM_ROW, 3},
    {"EnterAfterTheLastCharacterAddsALineBelow", {"abc", "def"}, {4, 4, 1, 1}, 1, 'E', {"abc", "def", ""},
     {1, 5, 1, 1}, FROM_ROW, 4},
    {"EnterAtColumnOneAddsALineAbove", {"abc", "def"}, {1, 3, 1, 1}, 1, 'E', {"", "abc", "def"}, {1, 4, 1, 1},
     FROM_ROW, 3},
    {"EnterInOverwriteModeOnlyMoves", {"abc", "def"}, {2, 3, 1, 1}, 0, 'E', {"abc", "def"}, {1, 4, 1, 1},
     NOTHING},
    {"EnterOnTheEndMarkerAddsALine", TEN, {1, 13, 1, 1}, 0, 'E', with(TEN, 10, ""), {1, 14, 1, 1}, FROM_ROW, 13},
    {"EnterOnSlotFifty", FIFTY, {1, 17, 36, 1}, 1, 'E', FIFTY, {1, 17, 36, 1}, NOTHING},
    {"EnterOnTheEndMarkerInSlotFiftyOne", FIFTY, {1, 18, 36, 1}, 1, 'E', FIFTY, {1, 18, 36, 1}, NOTHING},
    {"EnterOnTheEndMarkerInSlotFifty", FORTY_NINE, {1, 17, 36, 1}, 1, 'E', FORTY_NINE, {1, 17, 36, 1}, NOTHING},
    {"EnterOnRowTwentyOneScrolls", THIRTY, {1, 21, 1, 1}, 1, 'E', with(THIRTY, 18, ""), {1, 17, 6, 1},
     WHOLE_WINDOW},
    {"EnterInAScrolledWindowScrollsBack", {L100, "x"}, {10, 3, 1, 6}, 1, 'E',
     {L100.substr(0, 14), L100.substr(14), "x"}, {1, 4, 1, 1}, WHOLE_WINDOW},
    {"OverwriteEnterInAScrolledWindowScrollsBack", {L100, "x"}, {10, 3, 1, 6}, 0, 'E', {L100, "x"},
     {1, 4, 1, 1}, WHOLE_WINDOW},
    {"EnterMakesTheFiftiethLine", FORTY_NINE, {3, 3, 1, 1}, 1, 'E', with(with(without(FORTY_NINE, 0), 0, "ne 1"),
     0, "li"), {1, 4, 1, 1}, FROM_ROW, 3},
    // Joins and splits that would lose text are refused.
    {"BackspaceJoinPastTheLineBufferIsRefused", lines_of_lengths({200, 57}), {1, 4, 1, 1}, 1, 'B',
     lines_of_lengths({200, 57}), {1, 4, 1, 1}, NOTHING},
    {"DelJoinPastTheLineBufferIsRefused", lines_of_lengths({200, 57}), {76, 3, 1, 126}, 1, 'X',
     lines_of_lengths({200, 57}), {76, 3, 1, 126}, NOTHING},
    {"BackspaceJoinToExactlyTheLineBuffer", lines_of_lengths({200, 56}), {1, 4, 1, 1}, 1, 'B',
     {L200 + text_of_length(56, 7)}, {76, 3, 1, 126}, WHOLE_WINDOW},
    {"DelJoinToExactlyTheLineBuffer", lines_of_lengths({200, 56}), {76, 3, 1, 126}, 1, 'X',
     {L200 + text_of_length(56, 7)}, {76, 3, 1, 126}, FROM_ROW, 3},
    {"SplitNeedingAFiftyFirstLineIsRefused", FIFTY, {3, 12, 1, 1}, 1, 'E', FIFTY, {3, 12, 1, 1}, NOTHING},
    // The first part would read "{eof}" and end the document above the
    // cursor's new line, which nothing would then show or save.
    {"SplitLeavingTheMarkerTextAboveIsRefused", {"{eof}tail", "next"}, {6, 3, 1, 1}, 1, 'E',
     {"{eof}tail", "next"}, {6, 3, 1, 1}, NOTHING},
    {"SplitLeavingMoreThanTheMarkerTextAbove", {"{eof}xtail", "next"}, {7, 3, 1, 1}, 1, 'E',
     {"{eof}x", "tail", "next"}, {1, 4, 1, 1}, FROM_ROW, 3},
    {"OverwriteEnterInAFullDocumentStillMoves", FIFTY, {3, 12, 1, 1}, 0, 'E', FIFTY, {1, 13, 1, 1}, NOTHING},
};
// clang-format on

class LineEdit : public EditingTest, public ::testing::WithParamInterface<edit_case> {};

TEST_P(LineEdit, ChangesTheDocumentAndRedrawsTheLeastExtent) {
    const edit_case& c = GetParam();
    start_with(c.lines, c.start);
    insert_flag = c.insert;
    // Where the key loop leaves the terminal's cursor before it reads a key.
    run([] { set_cursor(cursor_y, cursor_x); });

    const std::string bytes = sent_by([&] { press(c.key); });

    EXPECT_EQ(document_lines(), c.lines_after);
    EXPECT_EQ(editing::current_position(), c.end);
    EXPECT_EQ(editing::slot_text(51), "{eof}");
    switch (c.drawn) {
    case NOTHING: EXPECT_EQ(bytes, ""); break;
    case CURSOR_ROW:
        // The bytes are followed from the starting position, which is why the terminal's cursor
        // was put there before the key. This checks the row but not its text, which is left to the
        // window check at the end.
        EXPECT_EQ(editing::rows_touched(bytes, c.start.y, c.start.x), std::vector<int>{cursor_y});
        break;
    case FROM_ROW: EXPECT_EQ(bytes, fresh_window(c.from_row)); break;
    case WHOLE_WINDOW: EXPECT_EQ(bytes, fresh_window(3)); break;
    case WHOLE_THEN_ROW: {
        // Drawn after the edit, so the scroll's own drawing must already show the line without the
        // deleted character.
        const std::string whole = fresh_window(3);
        // Has to stop the test on a mismatch: with fewer bytes than one whole drawing, the
        // substr() below would throw out_of_range.
        ASSERT_EQ(bytes.substr(0, whole.size()), whole);
        EXPECT_EQ(editing::rows_touched(bytes.substr(whole.size()), 21, 1), std::vector<int>{cursor_y});
        break;
    }
    }
    // The checks above limit how much is sent; this one catches the opposite mistake, a redraw too
    // small to bring the screen up to date.
    expect_window_as_freshly_drawn();
}

INSTANTIATE_TEST_SUITE_P(Cases, LineEdit, ::testing::ValuesIn(EDIT_CASES), support::case_name());

// Lines hidden behind a line that reads "{eof}" come back when it is made
// an ordinary line, so a split that would push one out of slot 50 is
// refused as well.
TEST_F(EditingTest, SplitThatWouldPushAHiddenLineOutIsRefused) {
    // The first line, the marker and 48 hidden lines fill all 50 slots. Splitting "first" into
    // "fi" and "rst" would move each hidden line down by one and "hidden 50" out of slot 50.
    std::vector<std::string> slots = {"first", "{eof}"};
    for (int n = 3; n <= 50; ++n) {
        slots.push_back("hidden " + std::to_string(n));
    }
    start_with(slots, {3, 3, 1, 1});
    run([] { return_char(); });
    for (int slot = 1; slot <= 50; ++slot) {
        EXPECT_EQ(editing::slot_text(slot), slots[static_cast<std::size_t>(slot - 1)]) << "slot " << slot;
    }
    EXPECT_EQ(editing::current_position(), (position{3, 3, 1, 1}));
}

// Backspace, DEL and Enter are bound in text entry, Delete on both the
// DEL byte and the local Delete key.
TEST_F(EditingTest, TextEntryBindsBackspaceDelAndEnter) {
    start_with({"abcdef"}, {4, 3, 1, 1});
    // The length is given because the string holds a zero byte. Backspace takes c, DEL takes d,
    // the Delete key (0 and S) takes e, Enter splits "abf" before the f, and Ctrl-Q leaves text
    // entry so that edit_it() returns.
    pc.press(std::string("\x08\x7f\0S\r\x11", 6));
    run([] { edit_it(); });
    EXPECT_EQ(document_lines(), (std::vector<std::string>{"ab", "f"}));
    EXPECT_EQ(editing::current_position(), (position{1, 4, 1, 1}));
}

}  // namespace
