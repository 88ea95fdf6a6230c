// The DOS build and the Linux build are the same program: a caller who
// presses the same keys at the same moments receives the same bytes from
// both. The host binary runs on its virtual PC with COM1 dialling the
// test's listener; ORNAVEL.EXE runs under DOSBox as in test_remote.
#include <filesystem>
#include <string>

#include "tests/dos/dos_test.h"
#include "tests/dos/host_session.h"

namespace {

TEST(DosSameAsHost, ACallerReceivesTheSameBytesAndTheSameFileIsSaved) {
    SKIP_WITHOUT_DOSBOX();
    SKIP_WITHOUT_HOST_BUILD();
    const dos::HostSession& host = dos::host_session();
    EXPECT_EQ(host.exit_status, 0);

    dos::DosboxRun run;
    run.install("ORNAVEL.EXE");
    run.install("DOSCHECK.EXE");
    run.write_file("DOOR.SAV", "COM1:\r\n9600\r\n");
    run.write_file("WC30/DISP/DOORS.BBS", dos::sample_display_file());
    run.start({"@echo off", "DOSCHECK DIAL", "ORNAVEL", "DOSCHECK PORT AFTER.TXT"}, dos::Serial::wired);
    dos::Caller dos_caller = run.accept_caller();
    dos_caller.send("!");
    std::string dos_transcript;
    ASSERT_TRUE(dos::play(dos_caller, dos_transcript)) << run.log();
    ASSERT_TRUE(run.wait_for_exit()) << run.log();

    EXPECT_EQ(dos_transcript, host.transcript);
    EXPECT_EQ(run.read_file("WC30/DISP/DOORS.BBS"), host.saved_file);
    EXPECT_EQ(host.saved_file, dos::edited_display_file());
}

}  // namespace
