// Every way the DOS build can end, under DOSBox: the port must be left to
// the BBS (the last bytes sent, the UART quiet, the IRQ masked, the vector
// and BREAK as they were) whether the door ends itself, the caller hangs
// up, or DOS forces the end (a critical error that allows no failing, a
// divide overflow).
#include <string>

#include "tests/dos/dos_test.h"
#include "tests/dos/video_page.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen_texts;

std::string register_of(const std::string& report, const std::string& name) {
    std::size_t at = report.find(name + " ");
    return at == std::string::npos ? "" : report.substr(at + name.size() + 1, 8);
}

// What a BBS finds after the program: only DTR on, COM1's IRQ masked, the
// vectors and BREAK as the program found them.
void expect_port_given_back(const std::string& before, const std::string& after) {
    ASSERT_FALSE(register_of(before, "VECTOR").empty()) << before;
    EXPECT_EQ(register_of(after, "MCR"), "00000001") << after;
    EXPECT_EQ(std::stoul(register_of(after, "IMR"), nullptr, 16) & 0x10, 0x10u) << after;
    EXPECT_EQ(register_of(after, "VECTOR"), register_of(before, "VECTOR"));
    EXPECT_EQ(register_of(after, "DIVIDE"), register_of(before, "DIVIDE"));
    EXPECT_EQ(register_of(after, "BREAK"), register_of(before, "BREAK"));
}

// DOSBox ends at once after the door, dropping what its UART still holds,
// as a BBS that resets the port or drops DTR straight away would: the
// closing message must have left whole before the door gave the port up.
TEST(DosEndings, TheClosingMessageLeavesWholeWhenNothingRunsAfterTheDoor) {
    SKIP_WITHOUT_DOSBOX();
    for (const char* speed : {"2400", "9600"}) {
        SCOPED_TRACE(speed);
        dos::DosboxRun run;
        run.install("ORNAVEL.EXE");
        run.install("DOSCHECK.EXE");
        run.write_file("DOOR.SAV", std::string("COM1:\r\n") + speed + "\r\n");
        run.start({"@echo off", "DOSCHECK DIAL", "ORNAVEL"}, dos::Serial::wired);
        dos::Caller caller = run.accept_caller();
        caller.send("!");
        ASSERT_TRUE(caller.read_until(SPLASH_PROMPT)) << run.log();
        caller.send(" ");
        ASSERT_TRUE(caller.read_until(MENU_LEGEND_24)) << caller.received();
        std::size_t from = caller.received().size();
        caller.send("x");
        ASSERT_TRUE(caller.read_until(CONTINUE_QUESTION, from));
        caller.send("y");
        ASSERT_TRUE(run.wait_for_exit()) << run.log();
        caller.read_until("never sent", from, std::chrono::seconds(1));  // all that is still on its way
        const std::string& received = caller.received();
        EXPECT_EQ(received.substr(received.size() - std::string(NORMAL_END).size()), NORMAL_END);
    }
}

// The caller hangs up on DOSBox's soft modem: carrier drops and the door
// ends at once, long before its inactivity limit, leaving the port to
// the BBS.
TEST(DosEndings, ACallerHangingUpEndsTheDoorAndLeavesThePortToTheBbs) {
    SKIP_WITHOUT_DOSBOX();
    dos::DosboxRun run;
    run.install("ORNAVEL.EXE");
    run.install("DOSCHECK.EXE");
    run.write_file("DOOR.SAV", "COM1:\r\n9600\r\n");
    run.start({"@echo off", "DOSCHECK PORT BEFORE.TXT", "DOSCHECK ANSWER", "ORNAVEL",
               "DOSCHECK PORT AFTER.TXT"},
              dos::Serial::modem);
    dos::Caller caller = run.dial_modem();
    ASSERT_TRUE(caller.read_until(SPLASH_PROMPT)) << caller.received() << run.log();
    caller.send(" ");
    ASSERT_TRUE(caller.read_until(MENU_LEGEND_24)) << caller.received();
    caller.hang_up();
    ASSERT_TRUE(run.wait_for_exit(std::chrono::seconds(30))) << "the door did not end on the hang-up";
    expect_port_given_back(run.read_file("BEFORE.TXT"), run.read_file("AFTER.TXT"));
}

// The critical-error handler answers what the failing call allows; when
// that is neither Fail nor Ignore, DOS ends the program, and the door's
// own end (port reset, vectors back) must have run first. DOS 3.0 says
// nothing of what is allowed and gets Fail every time, as before.
TEST(DosEndings, ACriticalErrorThatAllowsNoFailingResetsThePortBeforeDosEndsTheProgram) {
    SKIP_WITHOUT_DOSBOX();
    struct row {
        const char* version;
        const char* port_check;  // the check that tells which way it went
    };
    for (const row& r :
         {row{"ver set 5 0", "ok terminate_reset_port"}, row{"ver set 3 0", "ok port_still_in_service"}}) {
        SCOPED_TRACE(r.version);
        dos::DosboxRun run;
        run.install("DOSCHECK.EXE");
        run.start({"@echo off", r.version, "DOSCHECK BREAK", "DOSCHECK PORT BEFORE.TXT",
                   "DOSCHECK ANSWERS AFTER.TXT"},
                  dos::Serial::wired);
        ASSERT_TRUE(run.wait_for_exit()) << run.log();
        std::string result = run.read_file("RESULT.TXT");
        EXPECT_EQ(result.find("FAIL"), std::string::npos) << result;
        EXPECT_NE(result.find("ok answer_only_retry_allowed"), std::string::npos) << result;
        EXPECT_NE(result.find(r.port_check), std::string::npos) << result;
        std::string before = run.read_file("BEFORE.TXT");
        EXPECT_EQ(register_of(before, "BREAK"), "00000001") << before;
        expect_port_given_back(before, run.read_file("AFTER.TXT"));
    }
}

// DOS's own divide-error handler ends the program with the serial
// interrupt still on; the door's entry resets the port first.
TEST(DosEndings, ADivideOverflowResetsThePortAndGivesTheVectorsBack) {
    SKIP_WITHOUT_DOSBOX();
    dos::DosboxRun run;
    run.install("DOSCHECK.EXE");
    run.start({"@echo off", "DOSCHECK BREAK", "DOSCHECK PORT BEFORE.TXT", "DOSCHECK DIVIDE",
               "DOSCHECK PORT AFTER.TXT", "DOSCHECK SCREEN LOCAL.BIN"},
              dos::Serial::wired);
    ASSERT_TRUE(run.wait_for_exit(std::chrono::seconds(30))) << "the divide error was never handled";
    expect_port_given_back(run.read_file("BEFORE.TXT"), run.read_file("AFTER.TXT"));
    dos::VideoPage local(run.read_file("LOCAL.BIN"));
    EXPECT_NE(local.text().find("Divide overflow"), std::string::npos) << local.text();
}

}  // namespace
