// The DOS build on QEMU and Bochs, from the project's boot disk: UARTs that
// raise the transmitter interrupt only as the data sheet says, and a DOS
// that lets interrupts in during its calls. The same session as on DOSBox
// and on Linux gives the caller the same bytes and saves the same file;
// UARTIRQ.EXE shows where the three UART models part.
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "tests/dos/boot/file_store.h"
#include "tests/dos/dos_test.h"
#include "tests/dos/emulator_run.h"
#include "tests/dos/host_session.h"
#include "tests/support/screen_texts.h"

namespace {

class OnStrictUart : public ::testing::TestWithParam<dos::Machine> {
protected:
    void SetUp() override {
        std::string missing = dos::missing_part_of(GetParam());
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

// The door on the sample node at 9600 bit/s, and its caller.
dos::Caller start_door(dos::EmulatorRun& run) {
    run.write_file("DOOR.SAV", "COM1:\r\n9600\r\n");
    run.write_file("WC30/DISP/DOORS.BBS", dos::sample_display_file());
    run.start("ORNAVEL.EXE");
    return run.accept_caller();
}

TEST_P(OnStrictUart, ACallerReceivesTheSameBytesAsFromLinuxAndTheSameFileIsSaved) {
    SKIP_WITHOUT_HOST_BUILD();
    const dos::HostSession& host = dos::host_session();

    dos::EmulatorRun run(GetParam());
    dos::Caller caller = start_door(run);
    std::string transcript;
    ASSERT_TRUE(dos::play(caller, transcript)) << run.log();
    ASSERT_TRUE(run.wait_for_exit()) << run.log();

    EXPECT_EQ(transcript, host.transcript);
    EXPECT_EQ(run.exit_status(), host.exit_status) << run.log();
    EXPECT_EQ(run.read_file("WC30/DISP/DOORS.BBS"), host.saved_file);
    EXPECT_EQ(run.unserved_calls(), 0) << run.log();
}

// A BBS that drops DTR straight after the door: the kernel cuts the line
// the moment the program ends. What the UART still held when the driver
// reset the port would be lost, so the closing message must be whole by
// then. Bochs sends each character at the programmed speed and shows it;
// QEMU sends at once, whatever the speed.
TEST_P(OnStrictUart, TheClosingMessageIsWholeWhenTheLineIsCutAsTheDoorEnds) {
    dos::EmulatorRun run(GetParam());
    run.hang_up_at_exit();
    dos::Caller caller = start_door(run);
    std::string transcript;
    EXPECT_TRUE(dos::play(caller, transcript)) << run.log();
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    EXPECT_EQ(run.exit_status(), 0) << run.log();
}

// The door up to the load of its display file, confirmed.
void load_display_file(dos::EmulatorRun& run, dos::Caller& caller) {
    ASSERT_TRUE(caller.read_until(screen_texts::SPLASH_PROMPT)) << run.log();
    caller.send(" ");
    ASSERT_TRUE(caller.read_until(screen_texts::MENU_LEGEND_24)) << run.log();
    caller.send("l");
    ASSERT_TRUE(caller.read_until(screen_texts::CONTINUE_QUESTION)) << run.log();
    caller.send("y");
}

// From the menu to the end, at a confirmed exit.
void quit_from_menu(dos::EmulatorRun& run, dos::Caller& caller) {
    std::size_t from = caller.received().size();
    caller.send("x");
    ASSERT_TRUE(caller.read_until(screen_texts::CONTINUE_QUESTION, from)) << run.log();
    from = caller.received().size();
    caller.send("y");
    EXPECT_TRUE(caller.read_until(screen_texts::NORMAL_END, from))
        << caller.received().substr(from) << run.log();
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    EXPECT_EQ(run.exit_status(), 0) << run.log();
}

// Shown on QEMU alone: the kernel's DOS is the same on both machines,
// and each run costs seconds.
template <typename Base>
class OnQemuAlone : public Base {
protected:
    void SetUp() override {
        std::string missing = dos::missing_part_of(dos::Machine::qemu);
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

using WithBreakOn = OnQemuAlone<::testing::Test>;

// The BBS leaves BREAK on (the kernel's start), so that DOS would look for
// Ctrl-C in nearly every call the door makes. The sysop's Ctrl-C is a key
// to the door: DOS must not echo "^C" over the local screen, and the BBS
// gets its BREAK back.
TEST_F(WithBreakOn, ACtrlCTypedLocallyLeavesNoMarkOnTheScreenAndBreakIsOnAgainAfterTheDoor) {
    dos::EmulatorRun run(dos::Machine::qemu);
    run.type_ctrl_c_on_open("WC30/DISP/DOORS.BBS");
    dos::Caller caller = start_door(run);
    load_display_file(run, caller);
    std::size_t from = caller.received().size();
    ASSERT_TRUE(caller.read_until(screen_texts::MENU_LEGEND_24, from)) << run.log();
    quit_from_menu(run, caller);
    EXPECT_EQ(run.local_screen().find("^C"), std::string::npos) << run.log();
    EXPECT_EQ(run.break_on_at_end(), true) << run.log();
}

// With SHARE loaded, a display file another program holds open: where the
// holder denies what a read needs, the load fails as for any file that
// cannot be opened, not as a failing drive; where it does not, the load
// goes through.
struct Holder {
    const char* how;
    std::uint8_t open_mode;  // AL of the holder's AH=3Dh
    bool load_fails;
};

void PrintTo(const Holder& holder, std::ostream* out) {
    *out << holder.how;
}

class HeldDisplayFile : public OnQemuAlone<::testing::TestWithParam<Holder>> {};

TEST_P(HeldDisplayFile, LoadsOrIsReportedAsAFileThatCannotBeOpened) {
    dos::EmulatorRun run(dos::Machine::qemu);
    run.hold_open("WC30/DISP/DOORS.BBS", GetParam().open_mode);
    dos::Caller caller = start_door(run);
    load_display_file(run, caller);
    std::size_t from = caller.received().size();
    if (GetParam().load_fails) {
        ASSERT_TRUE(caller.read_until(" Cannot open File", from)) << run.log();
        caller.send(" ");  // the key the failure waits for
    }
    ASSERT_TRUE(caller.read_until(screen_texts::MENU_LEGEND_24, from)) << caller.received().substr(from);
    EXPECT_EQ(caller.received().find("Cannot access drive!", from), std::string::npos);
    EXPECT_EQ(caller.received().find("Cannot open File", from) != std::string::npos, GetParam().load_fails);
    quit_from_menu(run, caller);
    EXPECT_FALSE(run.crashed()) << run.log();
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldDisplayFile,
                         ::testing::Values(Holder{"ForReadingAndWritingInCompatibilityMode", 0x02, true},
                                           Holder{"ForReadingAndWritingDenyingBoth", 0x12, true},
                                           Holder{"ForReadingDenyingWrites", 0x20, false}),
                         [](const auto& info) { return std::string(info.param.how); });

// A disk error DOS raises in the middle of an open, as a real drive that
// is not ready: where the call allows Fail, the door says so (its critical-
// error handler, then the failed load) and goes on.
TEST_P(OnStrictUart, ADiskErrorThatAllowsFailIsReportedAndTheDoorGoesOn) {
    using namespace file_store;
    dos::EmulatorRun run(GetParam());
    run.fail_on_open("WC30/DISP/DOORS.BBS", FAIL_ALLOWED | RETRY_ALLOWED | IGNORE_ALLOWED);
    dos::Caller caller = start_door(run);
    load_display_file(run, caller);
    ASSERT_TRUE(caller.read_until("Cannot access drive!   Cannot open File")) << run.log();
    std::size_t from = caller.received().size();
    caller.send(" ");  // the key the failure waits for
    ASSERT_TRUE(caller.read_until(screen_texts::MENU_LEGEND_24, from)) << run.log();
    quit_from_menu(run, caller);
    EXPECT_FALSE(run.crashed()) << run.log();
}

// A disk error whose call allows neither Fail nor Ignore: DOS ends the
// program, gives INT 22h to 24h back and frees its memory, and nothing
// else. The door must have reset its port and given the serial vector
// back before: the caller's next bytes would otherwise run freed memory.
TEST_P(OnStrictUart, ADiskErrorThatOnlyAllowsRetryEndsTheDoorAndTheMachineSurvivesTheCaller) {
    dos::EmulatorRun run(GetParam());
    run.fail_on_open("WC30/DISP/DOORS.BBS", file_store::RETRY_ALLOWED);
    dos::Caller caller = start_door(run);
    load_display_file(run, caller);
    for (int tries = 0; tries < 100 && !caller.closed(); ++tries) {
        caller.send("x");
        caller.read_until("never", 0, std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    EXPECT_EQ(run.exit_status(), file_store::ENDED_BY_CRITICAL_ERROR << 8) << run.log();
    EXPECT_FALSE(run.crashed()) << run.log();
}

// What UARTIRQ.EXE finds (see tests/dos/programs/uart_probe.cpp). A
// driver that restarts an idle transmitter by rewriting the THR-empty
// enable with the bit already set gets no interrupt on QEMU and Bochs, and
// its transmitter stays silent from then on; turning the bit off and on
// raises one on all three models. The driver needs neither: it writes the
// first byte straight to THR, which leaves on all three.
constexpr char STRICT_UART[] = "enable=1 rewrite=0 toggle=1 direct=1";
constexpr char LENIENT_UART[] = "enable=1 rewrite=1 toggle=1 direct=1";

struct ProbeReport {
    std::string transmitter;
    unsigned received = 0;
    unsigned in_dos = 0;
};

std::optional<ProbeReport> parse_probe(const std::optional<std::string>& file) {
    ProbeReport report;
    std::size_t line_end = file ? file->find("\r\n") : std::string::npos;
    if (line_end == std::string::npos || std::sscanf(file->c_str() + line_end + 2, "received=%u in_dos=%u",
                                                     &report.received, &report.in_dos) != 2)
        return std::nullopt;
    report.transmitter = file->substr(0, line_end);
    return report;
}

// The caller answers the probe's '?' with its 128 bytes one at a time, so
// that each interrupts the program wherever it happens to be.
void answer_probe(dos::Caller& caller) {
    ASSERT_TRUE(caller.read_until("?")) << caller.received();
    for (int byte = 0; byte < 128; ++byte) {
        caller.send("x");
        caller.read_until("never", 0, std::chrono::milliseconds(5));
    }
}

TEST_P(OnStrictUart, TheTransmitterInterruptIsRaisedOnlyWhenItsEnableGoesFromOffToOn) {
    dos::EmulatorRun run(GetParam());
    run.start("UARTIRQ.EXE");
    dos::Caller caller = run.accept_caller();
    answer_probe(caller);
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    EXPECT_EQ(run.exit_status(), 0) << run.log();
    std::optional<ProbeReport> report = parse_probe(run.read_file("UART.TXT"));
    ASSERT_TRUE(report) << run.read_file("UART.TXT").value_or("no UART.TXT");
    EXPECT_EQ(report->transmitter, STRICT_UART);
    EXPECT_EQ(caller.received().substr(0, 1), "Z") << "the byte written straight to THR";
}

// As on a real PC, the serial interrupt comes in the middle of DOS calls.
TEST_P(OnStrictUart, SerialInterruptsArriveDuringDosCalls) {
    dos::EmulatorRun run(GetParam());
    run.start("UARTIRQ.EXE");
    dos::Caller caller = run.accept_caller();
    answer_probe(caller);
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    std::optional<ProbeReport> report = parse_probe(run.read_file("UART.TXT"));
    ASSERT_TRUE(report) << run.read_file("UART.TXT").value_or("no UART.TXT");
    EXPECT_EQ(report->received, 128u);
    EXPECT_GT(report->in_dos, 0u);
}

// DOSBox raises the transmitter interrupt on any enable write, and its DOS
// runs each call whole: no interrupt ever finds DOS in the middle of one.
TEST(OnDosbox, TheTransmitterInterruptIsRaisedByEveryEnableWriteAndNeverDuringADosCall) {
    SKIP_WITHOUT_DOSBOX();
    dos::DosboxRun run;
    run.install("UARTIRQ.EXE");
    run.start({"UARTIRQ"}, dos::Serial::wired);
    dos::Caller caller = run.accept_caller();
    answer_probe(caller);
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    std::optional<ProbeReport> report = parse_probe(run.read_file("UART.TXT"));
    ASSERT_TRUE(report) << run.read_file("UART.TXT");
    EXPECT_EQ(report->transmitter, LENIENT_UART);
    EXPECT_EQ(report->received, 128u);
    EXPECT_EQ(report->in_dos, 0u);
}

INSTANTIATE_TEST_SUITE_P(QemuAndBochs, OnStrictUart,
                         ::testing::Values(dos::Machine::qemu, dos::Machine::bochs),
                         [](const auto& info) { return std::string(dos::machine_name(info.param)); });

}  // namespace
