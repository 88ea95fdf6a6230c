// ORNAVEL.EXE on QEMU and Bochs, from the project's boot disk: UARTs that
// raise the transmitter interrupt only as the data sheet says, and a DOS
// that lets interrupts in during its calls. The same session as on DOSBox
// and on Linux gives the caller the same bytes and saves the same file.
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

INSTANTIATE_TEST_SUITE_P(QemuAndBochs, OnStrictUart,
                         ::testing::Values(dos::Machine::qemu, dos::Machine::bochs),
                         [](const auto& info) { return std::string(dos::machine_name(info.param)); });

}  // namespace
