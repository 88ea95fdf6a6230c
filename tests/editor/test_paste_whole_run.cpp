// A caller pasting a whole document into text entry in one burst, far more
// than the receive ring holds: every character must reach the file, in
// order, at the speeds a caller uses and on a line without pacing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/sim_run.h"

namespace {

using host::seconds;

struct paste_case {
    const char* name;
    const char* speed;
    bool paced;
    int lines;
    int width;  // characters a line, Enter after each
    friend void PrintTo(const paste_case& c, std::ostream* out) { *out << c.name; }
};

// Printable text that differs from line to line and along each line, so
// that a dropped or repeated stretch shows in the file.
std::string line_text(int line, int width) {
    std::string text;
    for (int column = 0; column < width; ++column) {
        text.push_back(static_cast<char>('!' + (line * 7 + column) % 94));
    }
    return text;
}

class PasteWholeRun : public ::testing::TestWithParam<paste_case> {};

TEST_P(PasteWholeRun, EveryCharacterIsSavedInOrder) {
    const paste_case& c = GetParam();
    std::string paste;
    std::string expected;
    for (int line = 0; line < c.lines; ++line) {
        paste += line_text(line, c.width) + "\r";
        expected += line_text(line, c.width) + "\r\n";
    }
    sim::program_setup setup;
    setup.script.start_time = {10, 0, 0, 0};
    setup.script.time_limit = seconds(3 * 3600);
    setup.door_sav = std::string("COM1:\r\n") + c.speed + "\r\n";
    // Blank lines to type over: Enter in overwrite mode goes to the next.
    std::string blank_lines;
    for (int line = 0; line < c.lines; ++line) {
        blank_lines += "\r\n";
    }
    setup.files.push_back({"WC30/DISP/DOORS.BBS", blank_lines});
    setup.attach(1, true, c.paced);
    setup.line_at(1, seconds(1), " ");
    setup.line_at(1, seconds(2), "L");
    setup.line_at(1, seconds(3), "Y");
    setup.line_at(1, seconds(4), "M");
    // Ctrl-I for overwrite first; then Ctrl-Q back to the menu, save and
    // leave, queued behind the paste.
    setup.line_at(1, seconds(5), "\t" + paste + "\x11" + "SYXY");
    const sim::program_run run = sim::run_program(setup);
    ASSERT_EQ(run.status, 0) << run.process_output;
    ASSERT_FALSE(run.timed_out);
    const std::string saved = run.file("WC30/DISP/DOORS.BBS");
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_EQ(saved, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PasteWholeRun,
                         ::testing::Values(paste_case{"WholeDocumentAt19200", "19200", true, 48, 250},
                                           paste_case{"WholeDocumentUnpaced", "19200", false, 48, 250},
                                           paste_case{"TwoThousandCharactersAt2400", "2400", true, 8, 250}),
                         support::case_name());

}  // namespace
