// Cursor movement: where each move leaves the cursor and the window, and
// that a move sends nothing unless the window scrolled, and then exactly
// one fresh drawing of the whole window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/test_editing_fixture.h"
#include "tests/support/case_name.h"

namespace {

using editing::EditingTest;
using editing::position;

enum redraw { NONE, WHOLE };

struct move_case {
    const char* name;
    std::vector<int> line_lengths;
    position start;
    const char* moves;  // L, R, U, D, one move each
    position end;
    redraw drawn;
    friend void PrintTo(const move_case& c, std::ostream* out) { *out << c.name; }
};

void run_moves(const char* moves) {
    for (const char* m = moves; *m != '\0'; ++m) {
        switch (*m) {
        case 'L': move_left(); break;
        case 'R': move_right(); break;
        case 'U': move_up(); break;
        case 'D': move_down(); break;
        default: FAIL() << "unknown move " << *m;
        }
    }
}

const move_case MOVE_CASES[] = {
    // Edges do nothing.
    {"EmptyDocumentLeft", {}, {1, 3, 1, 1}, "L", {1, 3, 1, 1}, NONE},
    {"EmptyDocumentRight", {}, {1, 3, 1, 1}, "R", {1, 3, 1, 1}, NONE},
    {"EmptyDocumentUp", {}, {1, 3, 1, 1}, "U", {1, 3, 1, 1}, NONE},
    {"EmptyDocumentDown", {}, {1, 3, 1, 1}, "D", {1, 3, 1, 1}, NONE},
    {"LeftAtColumnOneDoesNotWrap", {10, 10}, {1, 4, 1, 1}, "L", {1, 4, 1, 1}, NONE},
    {"RightOnAnEmptyLine", {0, 10}, {1, 3, 1, 1}, "R", {1, 3, 1, 1}, NONE},
    {"RightAfterTheLastCharacter", {3}, {4, 3, 1, 1}, "R", {4, 3, 1, 1}, NONE},
    {"RightOnTheEndMarker", {3}, {1, 4, 1, 1}, "R", {1, 4, 1, 1}, NONE},
    {"UpOnTheFirstLine", {5, 5}, {3, 3, 1, 1}, "U", {3, 3, 1, 1}, NONE},
    {"DownOnTheEndMarker", {5}, {1, 4, 1, 1}, "D", {1, 4, 1, 1}, NONE},
    {"RightAtTheRightmostReach", {255}, {80, 3, 1, 176}, "R", {80, 3, 1, 176}, NONE},
    // Plain steps inside the window.
    {"LeftOneColumn", {10}, {5, 3, 1, 1}, "L", {4, 3, 1, 1}, NONE},
    {"RightOneColumn", {10}, {5, 3, 1, 1}, "R", {6, 3, 1, 1}, NONE},
    {"DownKeepsTheColumnOnALongerLine", {10, 20}, {8, 3, 1, 1}, "D", {8, 4, 1, 1}, NONE},
    {"UpLandsBehindAShorterLine", {4, 20}, {9, 4, 1, 1}, "U", {5, 3, 1, 1}, NONE},
    // Scrolls.
    {"RightFromColumnEightyScrolls", {80}, {80, 3, 1, 1}, "R", {76, 3, 1, 6}, WHOLE},
    {"RightStopsBehindTheEightiethCharacter", {80}, {80, 3, 1, 1}, "RR", {76, 3, 1, 6}, WHOLE},
    {"LeftFromColumnOneScrollsBack", {30}, {1, 3, 1, 6}, "L", {5, 3, 1, 1}, WHOLE},
    {"DownFromRowTwentyOneScrolls", std::vector<int>(30, 8), {2, 21, 1, 1}, "D", {2, 17, 6, 1}, WHOLE},
    {"UpFromRowThreeScrolls", std::vector<int>(30, 8), {2, 3, 6, 1}, "U", {2, 7, 1, 1}, WHOLE},
    {"DownOntoTheEndMarkerResetsTheColumn", {100}, {20, 3, 1, 51}, "D", {1, 4, 1, 1}, WHOLE},
    {"DownOntoTheEndMarkerUnscrolled", {30}, {20, 3, 1, 1}, "D", {1, 4, 1, 1}, NONE},
    {"UpOntoAShortLineScrollsBackOnce", {4, 30}, {10, 4, 1, 6}, "U", {5, 3, 1, 1}, WHOLE},
    {"UpOntoAShortLineScrollsBackInSteps", {50, 150}, {20, 4, 1, 101}, "U", {1, 3, 1, 51}, WHOLE},
    // The landing rule remembers no wished-for column.
    {"ThroughAShortLineToALongOne", {80, 10, 100}, {60, 3, 1, 1}, "DD", {11, 5, 1, 1}, NONE},
};

class Movement : public EditingTest, public ::testing::WithParamInterface<move_case> {};

TEST_P(Movement, EndsWhereExpectedAndRedrawsOnlyAfterAScroll) {
    const move_case& c = GetParam();
    window_fixture::set_document(editing::lines_of_lengths(c.line_lengths));
    editing::place(c.start);
    const auto before = window_fixture::document_lines();

    const std::string bytes = sent_by([&] { run_moves(c.moves); });

    EXPECT_EQ(editing::current_position(), c.end);
    EXPECT_EQ(window_fixture::document_lines(), before) << "a move never changes the document";
    if (c.drawn == NONE) {
        EXPECT_EQ(bytes, "");
    } else {
        EXPECT_EQ(bytes, fresh_window()) << "one drawing of the whole window, nothing more";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Movement, ::testing::ValuesIn(MOVE_CASES), support::case_name());

// In text entry the control keys and the local arrows reach the same moves.
TEST_F(EditingTest, ControlKeysAndLocalArrowsMoveInTextEntry) {
    window_fixture::set_document(editing::lines_of_lengths({20, 20, 20, 20}));
    editing::place({1, 3, 1, 1});
    // Right, right, down, Right arrow, Down arrow, left, Up arrow, Left
    // arrow, up; then Ctrl-Q.
    pc.press(std::string("\x04\x04\x18\0M\0P\x01\0H\0K\x05\x11", 14));
    run([] { edit_it(); });
    EXPECT_EQ(editing::current_position(), (position{2, 3, 1, 1}));
}

}  // namespace
