// Whole runs of a program on simulated time, as a separate process, so that
// its static objects are built before main exactly as in production.
//
//     sim::program_setup setup;
//     setup.door_sav = "COM1:\n2400\n...";
//     setup.files.push_back({"WC30/DISP/DOORS.BBS", "Hello\r\n"});
//     setup.script.start_time = {23, 58, 0, 0};
//     setup.attach(1);                                   // a caller on COM1
//     setup.line_at(1, host::milliseconds(100), " ");    // the caller's key
//     setup.type_at(host::seconds(2), "\x1b[A");         // a local Up key
//     sim::program_run run = sim::run_program(setup);
//     EXPECT_EQ(run.status, 0);
//     EXPECT_NE(run.sent[1].find("Done"), std::string::npos);
//     EXPECT_EQ(run.file("WC30/DISP/DOORS.BBS"), "...");
//
// The program runs in a fresh temporary directory that is its current
// directory and drive C:, with standard input from /dev/null. The program is
// found by name in the build directory it was built in (ORNAVEL_BINARY_DIR
// overrides that), or by a path containing '/'.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/sim_script.h"

namespace sim {

struct program_setup {
    std::string program = "ornavel_sim";
    // Written to door.sav when not empty.
    std::string door_sav;
    // Further files, by path relative to drive C: (directories are made).
    std::vector<std::pair<std::string, std::string>> files;
    // Extra environment variables for the program.
    std::vector<std::pair<std::string, std::string>> environment;
    run_script script;

    // A scripted line on COM `com`.
    program_setup& attach(int com, bool carrier = true, bool paced = true);
    program_setup& type_at(host::nanoseconds at, std::string_view terminal_bytes);
    program_setup& press_at(host::nanoseconds at, std::string_view pc_keys);
    program_setup& line_at(int com, host::nanoseconds at, std::string_view bytes);
    program_setup& carrier_at(int com, host::nanoseconds at, bool on);
};

class program_run {
public:
    int status = -1;                 // the exit status; -1 when the process died of a signal
    int signal = 0;                  // the signal that ended it, 0 if none
    bool timed_out = false;          // still waiting when the script's time limit came
    host::nanoseconds ended_at = 0;  // simulated time at the end
    std::string console;             // what went to the local screen
    std::string errors;              // what went to the error stream
    std::string sent[5];             // what went out on COM1-COM4 (index 1-4)
    std::string process_output;      // the process's own stdout and stderr (crashes, sanitizers)

    // A file the run left on drive C:; empty when there is none.
    std::string file(std::string_view name) const;
    const std::string& dir() const { return dir_; }

    program_run() = default;
    program_run(program_run&& other) noexcept;
    program_run& operator=(program_run&& other) noexcept;
    ~program_run();

private:
    friend program_run run_program(const program_setup& setup);
    std::string dir_;
};

// Runs the program to its end (or to the script's time limit).
program_run run_program(const program_setup& setup);

}  // namespace sim
