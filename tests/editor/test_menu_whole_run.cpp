// Whole runs of the editor on simulated time, in a process of its own so
// that com1 and Node1 are built before main as in production: start-up,
// the menu, the exit, the inactivity end, and a caller on COM1.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/screen.h"
#include "tests/support/screen_texts.h"
#include "tests/support/sim_run.h"

namespace {

using namespace screen_texts;

using host::milliseconds;
using host::seconds;

const char START_UP[] = "\x1b[2JReading DOOR Drop File . . . Done\n";

::testing::AssertionResult ends_with(const std::string& bytes, const std::string& end) {
    if (bytes.size() >= end.size() && bytes.compare(bytes.size() - end.size(), end.size(), end) == 0) {
        return ::testing::AssertionSuccess();
    }
    const std::size_t shown = std::min<std::size_t>(bytes.size(), end.size() + 10);
    return ::testing::AssertionFailure() << "ends with \"" << bytes.substr(bytes.size() - shown) << "\"";
}

// The screen as it stood when `marker` had just been written.
void feed_up_to(support::Screen& screen, const std::string& bytes, const std::string& marker) {
    const std::size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos) << marker;
    screen.feed(bytes.substr(0, at + marker.size()));
}

sim::program_setup editor_run() {
    sim::program_setup setup;
    setup.script.start_time = {10, 0, 0, 0};
    setup.script.time_limit = seconds(900);
    return setup;
}

void expect_splash(const std::string& bytes) {
    support::Screen splash;
    feed_up_to(splash, bytes, SPLASH_PROMPT);
    EXPECT_EQ(splash.row(6), std::string(24, ' ') + SPLASH_TITLE);
    EXPECT_EQ(splash.row(15), std::string(27, ' ') + SPLASH_PROMPT);
}

void expect_menu(const std::string& bytes) {
    support::Screen menu;
    feed_up_to(menu, bytes, MENU_LEGEND_24);
    EXPECT_EQ(menu.row(1), "C:\\WC30\\DISP\\DOORS.BBS");
    EXPECT_EQ(menu.row(3), "{eof}");
    EXPECT_EQ(menu.row(23), MENU_LEGEND_23);
    EXPECT_EQ(menu.row(24), MENU_LEGEND_24);
}

TEST(EditorWholeRun, LocalStartMenuAndExit) {
    sim::program_setup setup = editor_run();
    setup.press_at(seconds(1), " ");
    setup.press_at(seconds(2), "X");
    setup.press_at(seconds(3), "N");
    setup.press_at(seconds(4), "x");
    setup.press_at(seconds(5), "y");
    const sim::program_run run = sim::run_program(setup);
    ASSERT_EQ(run.status, 0) << run.process_output;
    EXPECT_EQ(run.errors, "Cannot open DOOR.SAV");
    EXPECT_EQ(run.console.substr(0, sizeof START_UP - 1), START_UP);
    expect_splash(run.console);
    expect_menu(run.console);

    support::Screen refused;
    feed_up_to(refused, run.console, CONTINUE_QUESTION);
    EXPECT_EQ(refused.row(23), LOSE_EDITS_WARNING);

    EXPECT_TRUE(ends_with(run.console, std::string("\x1b[2J") + NORMAL_END));
    EXPECT_EQ(run.ended_at, seconds(5));
}

TEST(EditorWholeRun, SampleNodeShowsItsFileAfterLoading) {
    sim::program_setup setup = editor_run();
    setup.door_sav = "COM0:\r\n0\r\n";
    setup.files.push_back({"WC30/DISP/DOORS.BBS", "@1F@Welcome\r\nsecond line\r\n"});
    setup.press_at(seconds(1), " ");
    setup.press_at(seconds(2), "L");
    setup.press_at(seconds(3), "y");
    setup.press_at(seconds(4), "S");
    setup.press_at(seconds(5), "Y");
    setup.press_at(seconds(6), "X");
    setup.press_at(seconds(7), "Y");
    const sim::program_run run = sim::run_program(setup);
    ASSERT_EQ(run.status, 0) << run.process_output;
    EXPECT_EQ(run.errors, "");
    support::Screen loaded;
    feed_up_to(loaded, run.console, "second line");
    EXPECT_EQ(loaded.row(3), "@1F@Welcome");
    EXPECT_EQ(run.file("WC30/DISP/DOORS.BBS"), "@1F@Welcome\r\nsecond line\r\n");
}

// Nothing pressed at the menu: after more than 300 seconds the program
// says why and ends with status 0.
TEST(EditorWholeRun, InactivityAtTheMenuEndsTheRun) {
    sim::program_setup setup = editor_run();
    setup.press_at(seconds(1), " ");
    const sim::program_run run = sim::run_program(setup);
    ASSERT_EQ(run.status, 0) << run.process_output;
    EXPECT_TRUE(ends_with(run.console, std::string("\x1b[2J") + INACTIVITY_END));
    EXPECT_GT(run.ended_at, seconds(301));
    EXPECT_LT(run.ended_at, seconds(303));
}

// A caller on COM1 sees everything; the local screen shows only the
// start-up lines. The caller's keys drive the menu to the exit.
TEST(EditorWholeRun, CallerOnComOneGetsTheWholeSession) {
    sim::program_setup setup = editor_run();
    setup.door_sav = "COM1:\r\n2400\r\n";
    setup.attach(1);
    setup.line_at(1, seconds(2), " ");
    setup.line_at(1, seconds(10), "x");
    setup.line_at(1, seconds(11), "Y");
    const sim::program_run run = sim::run_program(setup);
    ASSERT_EQ(run.status, 0) << run.process_output;
    EXPECT_EQ(run.console, START_UP);
    expect_splash(run.sent[1]);
    expect_menu(run.sent[1]);
    EXPECT_TRUE(ends_with(run.sent[1], std::string("\x1b[2J\x1b[H") + NORMAL_END))
        << "the reset lets the ring drain";
    EXPECT_GE(run.ended_at, seconds(11));
}

// The inactivity end with a caller: the whole message goes down the line,
// not to the local screen.
TEST(EditorWholeRun, InactivityWithACallerSendsTheWholeMessage) {
    sim::program_setup setup = editor_run();
    setup.door_sav = "COM2:\r\n300\r\n";
    setup.attach(2);
    setup.line_at(2, seconds(1), " ");
    const sim::program_run run = sim::run_program(setup);
    ASSERT_EQ(run.status, 0) << run.process_output;
    EXPECT_TRUE(ends_with(run.sent[2], std::string("\x1b[2J\x1b[H") + INACTIVITY_END));
    EXPECT_EQ(run.console, START_UP);
}

}  // namespace
