// Whole runs of a program on the simulated machine, in a process of its
// own: static objects that use the platform before main, scripted keys and
// line traffic, captured outputs and the exit status.
#include <gtest/gtest.h>

#include "tests/support/sim_run.h"

namespace {

using host::milliseconds;
using host::seconds;

// Every test here starts from this set-up and changes what it needs. The clock starts at 23:58:00,
// so a run longer than two minutes crosses midnight: 200 seconds in, it is 00:01:20.
sim::program_setup probe() {
    sim::program_setup setup;
    setup.program = "sim_probe";
    setup.script.start_time = {23, 58, 0, 0};
    setup.script.time_limit = seconds(600);
    return setup;
}

TEST(WholeRun, KeysAndLineBytesArriveOnTimeAndTheExitStatusComesBack) {
    sim::program_setup setup = probe();
    setup.attach(1);
    setup.line_at(1, milliseconds(100), "hello");
    // The up arrow's three-byte escape sequence reaches the program as two key reads, 0 and then
    // 72, which the console shows as k0 and k72.
    setup.type_at(seconds(1), "\x1b[A");
    setup.type_at(seconds(200), "q");
    sim::program_run run = sim::run_program(setup);
    EXPECT_EQ(run.status, 3) << run.process_output;
    EXPECT_EQ(run.console, "start 23:58:00\nk0\nk72\nk113\n")
        << "the static object read the start time before main";
    EXPECT_EQ(run.sent[1], "hello");
    // The run ends in the instant the q arrives, well short of the 600-second limit.
    EXPECT_EQ(run.ended_at, seconds(200));
}

TEST(WholeRun, ReturningFromMainStillWritesTheOutputs) {
    sim::program_setup setup = probe();
    setup.press_at(milliseconds(5), "r");
    sim::program_run run = sim::run_program(setup);
    EXPECT_EQ(run.status, 0) << run.process_output;
    EXPECT_EQ(run.console, "start 23:58:00\nk114\n");
}

TEST(WholeRun, CarrierChangesAreScriptedToo) {
    sim::program_setup setup = probe();
    setup.attach(1);
    setup.carrier_at(1, seconds(30), false);
    sim::program_run run = sim::run_program(setup);
    EXPECT_EQ(run.status, 4) << run.process_output;
    EXPECT_EQ(run.console, "start 23:58:00\ncarrier lost\n");
    EXPECT_EQ(run.ended_at, seconds(30));
}

TEST(WholeRun, AProgramStillWaitingAtTheLimitIsStopped) {
    sim::program_setup setup = probe();
    // No key or line event is scripted, so only the limit can end this run.
    setup.script.time_limit = seconds(60);
    sim::program_run run = sim::run_program(setup);
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(run.console, "start 23:58:00\n");
}

TEST(WholeRun, FilesAreLaidOutOnDriveC) {
    sim::program_setup setup = probe();
    // This text comes back under the name door.sav, while entries in files are found again under
    // the path they were given.
    setup.door_sav = "COM1:\n2400\n";
    setup.files.push_back({"WC30/DISP/DOORS.BBS", "x\r\n"});
    setup.press_at(0, "r");
    sim::program_run run = sim::run_program(setup);
    EXPECT_EQ(run.file("door.sav"), "COM1:\n2400\n");
    EXPECT_EQ(run.file("WC30/DISP/DOORS.BBS"), "x\r\n");
}

}  // namespace
