// The DOS build on QEMU and Bochs, from the project's boot disk: UARTs that
// raise the transmitter interrupt only as the data sheet says, and a DOS
// that lets interrupts in during its calls. The same session as on DOSBox
// and on Linux gives the caller the same bytes and saves the same file;
// UARTIRQ.EXE shows where the three UART models part.
#include <chrono>
#include <string>

#include "tests/dos/dos_test.h"
#include "tests/dos/emulator_run.h"
#include "tests/dos/host_session.h"

namespace {

class OnStrictUart : public ::testing::TestWithParam<dos::Machine> {
protected:
    void SetUp() override {
        std::string missing = dos::missing_part_of(GetParam());
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

TEST_P(OnStrictUart, ACallerReceivesTheSameBytesAsFromLinuxAndTheSameFileIsSaved) {
    SKIP_WITHOUT_HOST_BUILD();
    const dos::HostSession& host = dos::host_session();

    dos::EmulatorRun run(GetParam());
    run.write_file("DOOR.SAV", "COM1:\r\n9600\r\n");
    run.write_file("WC30/DISP/DOORS.BBS", dos::sample_display_file());
    run.start("ORNAVEL.EXE");
    dos::Caller caller = run.accept_caller();
    std::string transcript;
    ASSERT_TRUE(dos::play(caller, transcript)) << run.log();
    ASSERT_TRUE(run.wait_for_exit()) << run.log();

    EXPECT_EQ(transcript, host.transcript);
    EXPECT_EQ(run.exit_status(), host.exit_status) << run.log();
    EXPECT_EQ(run.read_file("WC30/DISP/DOORS.BBS"), host.saved_file);
    EXPECT_EQ(run.unserved_calls(), 0) << run.log();
}

// What UARTIRQ.EXE finds (see tests/dos/programs/uart_probe.cpp). The
// driver restarts an idle transmitter by turning the THR-empty enable off
// and on, which raises the interrupt on all three models; a lone rewrite of
// the enable, as a driver that keeps the bit set would make, raises nothing
// on QEMU and Bochs, and the transmitter would stay silent from then on.
// A byte written straight to THR needs no interrupt on any of them.
constexpr char STRICT_UART[] = "enable=1 rewrite=0 toggle=1 direct=1\r\n";
constexpr char LENIENT_UART[] = "enable=1 rewrite=1 toggle=1 direct=1\r\n";

TEST_P(OnStrictUart, TheTransmitterInterruptIsRaisedOnlyWhenItsEnableGoesFromOffToOn) {
    dos::EmulatorRun run(GetParam());
    run.start("UARTIRQ.EXE");
    dos::Caller caller = run.accept_caller();
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    EXPECT_EQ(run.exit_status(), 0) << run.log();
    EXPECT_EQ(run.read_file("UART.TXT"), std::string(STRICT_UART));
    EXPECT_TRUE(caller.read_until("Z", 0, std::chrono::seconds(5))) << "the byte written straight to THR";
}

TEST(OnDosbox, TheTransmitterInterruptIsRaisedByEveryEnableWrite) {
    SKIP_WITHOUT_DOSBOX();
    dos::DosboxRun run;
    run.install("UARTIRQ.EXE");
    run.start({"UARTIRQ"}, dos::Serial::wired);
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    EXPECT_EQ(run.read_file("UART.TXT"), LENIENT_UART);
}

INSTANTIATE_TEST_SUITE_P(QemuAndBochs, OnStrictUart,
                         ::testing::Values(dos::Machine::qemu, dos::Machine::bochs),
                         [](const auto& info) { return std::string(dos::machine_name(info.param)); });

}  // namespace
