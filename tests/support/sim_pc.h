// SimPC: a fresh virtual PC on simulated time for one test.
//
//     sim::SimPC pc({.start_time = {23, 58, 0, 0}});
//     pc.write_file("door.sav", "COM1:\n2400\n");
//     auto& caller = pc.line(1);                      // COM1's far end
//     caller.arrive("hello");                         // starts arriving now
//     pc.arrive_at(1, host::seconds(2), "\x1b[A");    // and more, later
//     pc.type_at(host::milliseconds(500), "\x1b[B");  // a local Down key
//     std::optional<int> status = pc.run([] { my_program_loop(); });
//     EXPECT_EQ(status, 0);                           // it called program_exit(0)
//     EXPECT_EQ(caller.sent(), "...");                // what went down the line
//     EXPECT_EQ(pc.output(), "...");                  // what the local screen got
//
// What it sets up, and undoes on destruction:
// - a new machine (host::machine() returns it) on simulated time, starting
//   at the given time of day; time moves only while the program waits, and
//   then jumps to the next event (a scripted key or byte, a UART frame, the
//   end of a delay);
// - a new temporary directory that is the current directory and drive C:
//   (ORNAVEL_DRIVE_C); files can be put there and read back;
// - the console in captured mode: keys only from type()/press(), output and
//   error output collected as strings;
// - COM ports with nothing attached until line() attaches a ScriptedLine.
//
// Times are machine times: nanoseconds since the machine started (use
// host::milliseconds() and host::seconds()). A time already past means now.
// A program that waits longer than `time_limit` of simulated time without
// ending is stopped and the test fails: a missed key never hangs a test.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/pc/machine.h"
#include "platform/os_services.h"
#include "tests/support/scripted_line.h"

namespace sim {

struct sim_options {
    time_of_day start_time{0, 0, 0, 0};
    // Start every UART with its FIFOs left on at trigger level 14.
    bool fifo_left_on = false;
    // What re-raises the UARTs' THR-empty interrupt.
    host::thre_rearm thre_rule = host::thre_rearm::every_ier_write;
    host::nanoseconds time_limit = host::seconds(24 * 60 * 60);
    // Wake as the real clock does (host::machine_options::lean_wakes).
    bool lean_wakes = false;
};

class SimPC {
public:
    SimPC() : SimPC(sim_options{}) {}
    explicit SimPC(const sim_options& options);
    ~SimPC();
    SimPC(const SimPC&) = delete;
    SimPC& operator=(const SimPC&) = delete;

    host::Machine& machine() { return *machine_; }

    // ---- running the program ----
    // Runs `program`. Returns the status it gave program_exit, or nothing
    // when it returned normally (or hit the time limit, which also fails
    // the test).
    std::optional<int> run(const std::function<void()>& program);
    // Lets simulated time pass with the program idle: events run and
    // interrupts are delivered (when the interrupt flag is set).
    void advance(host::nanoseconds duration);
    void advance_to(host::nanoseconds at);
    host::nanoseconds now() const { return machine_->now(); }

    // ---- the temporary drive C: ----
    const std::string& dir() const { return dir_; }
    std::string path(std::string_view name) const;
    void write_file(std::string_view name, std::string_view contents);
    // The file's contents; empty when it does not exist.
    std::string read_file(std::string_view name) const;
    bool file_exists(std::string_view name) const;

    // ---- local console ----
    // Bytes as a terminal sends them ("\x1b[A" is Up), through the key
    // translation, now or at `at`.
    void type(std::string_view terminal_bytes);
    void type_at(host::nanoseconds at, std::string_view terminal_bytes);
    // PC key bytes as they are ("\0H" is Up), now or at `at`.
    void press(std::string_view pc_keys);
    void press_at(host::nanoseconds at, std::string_view pc_keys);
    const std::string& output() const;
    const std::string& errors() const;
    void clear_output();

    // ---- serial lines ----
    // The far end of COM `com` (1 to 4); attached on first use with carrier,
    // DSR and CTS up and paced at the programmed speed.
    ScriptedLine& line(int com);
    void arrive_at(int com, host::nanoseconds at, std::string_view bytes);
    void carrier_at(int com, host::nanoseconds at, bool on);

private:
    host::Machine* machine_ = nullptr;  // owned as the current machine
    std::unique_ptr<host::Machine> previous_machine_;
    std::string dir_;
    bool own_dir_ = false;  // else the process's shared drive directory
    std::string old_cwd_;
    std::optional<std::string> old_drive_c_;
    ScriptedLine* lines_[4] = {};
};

}  // namespace sim
