// EmulatorRun: one run of a DOS program on QEMU or Bochs, whose UARTs are
// stricter than DOSBox's, from the project's own boot disk (tests/dos/boot:
// a boot sector and a small kernel that serves the program's DOS calls
// with interrupts let in, as DOS does). Drive C: is the disk's file store;
// COM1 connects to a listener of the test on 127.0.0.1 as the machine
// starts, with carrier up.
//
//     dos::EmulatorRun run(dos::Machine::qemu);
//     run.write_file("DOOR.SAV", "COM1:\r\n9600\r\n");
//     run.start("ORNAVEL.EXE");
//     dos::Caller caller = run.accept_caller();
//     ...
//     ASSERT_TRUE(run.wait_for_exit());
//     EXPECT_EQ(run.exit_status(), 0);
//     EXPECT_EQ(run.read_file("NEW.TXT"), "...");
//
// When the program ends the kernel writes the store back and ends the
// machine; the files and the exit status are read from the disk image.
// Every wait has a limit, and the destructor ends an emulator that is
// still running (by its process id) and removes the run's folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/dos/dosbox_run.h"

namespace dos {

enum class Machine { qemu, bochs };

const char* machine_name(Machine machine);
// For test names and failure reports.
inline void PrintTo(Machine machine, std::ostream* out) {
    *out << machine_name(machine);
}
// Empty when the emulator (or, for Bochs, its BIOS images) is not installed.
std::string missing_part_of(Machine machine);

class EmulatorRun {
public:
    explicit EmulatorRun(Machine machine);
    ~EmulatorRun();
    EmulatorRun(const EmulatorRun&) = delete;
    EmulatorRun& operator=(const EmulatorRun&) = delete;

    // A file of drive C: ("WC30/DISP/DOORS.BBS"); its folders come with it.
    void write_file(const std::string& name, std::string_view contents);
    // At the program's end the line is cut at once, as by a BBS that
    // drops DTR straight after the door, instead of being let drain.
    void hang_up_at_exit() { hang_up_at_exit_ = true; }
    // Opening `name` finds the drive not ready; the program's critical-error
    // handler may answer as `allowed` says (file_store::FAIL_ALLOWED, ...).
    void fail_on_open(const std::string& name, std::uint16_t allowed);
    // Another program has `name` open all through the run, as its AH=3Dh
    // with `open_mode` in AL asked (access and sharing bits); SHARE is
    // loaded, and opens of `name` are judged against that one.
    void hold_open(const std::string& name, std::uint8_t open_mode);
    // The sysop types Ctrl-C on the local keyboard as the program first opens `name`.
    void type_ctrl_c_on_open(const std::string& name);

    // Writes the boot disk with `exe_name` of the DOS build and starts the machine.
    void start(const std::string& exe_name);
    Caller accept_caller(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // True when the machine ended by itself within the limit.
    bool wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // After the run, from the disk: the program's exit status as DOS's
    // AH=4Dh gives it (how it ended in the high byte, none when it never
    // ended), whether an interrupt ran its freed memory afterwards (a crash
    // on a PC), DOS's BREAK flag as it left it (on as the run starts), the
    // DOS calls the kernel could not serve, and a file.
    std::optional<int> exit_status() const;
    bool crashed() const;
    std::optional<bool> break_on_at_end() const;
    int unserved_calls() const;
    std::optional<std::string> read_file(const std::string& name) const;
    // What the program (and DOS, for it) wrote on the local screen.
    std::string local_screen() const;
    // The local screen and the emulator's messages.
    std::string log() const;

private:
    std::string store_image() const;
    std::string read_store() const;
    std::vector<std::string> command(int port) const;
    void stop();

    Machine machine_;
    std::string dir_;
    std::vector<std::pair<std::string, std::string>> files_;
    bool hang_up_at_exit_ = false;
    std::string failing_name_;
    std::uint16_t failing_allowed_ = 0;
    std::map<std::string, std::uint8_t> held_;
    std::string ctrl_c_name_;
    int listener_ = -1;
    int pid_ = -1;
};

}  // namespace dos
