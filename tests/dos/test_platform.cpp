// The DOS platform under DOSBox: DOSCHECK.EXE exercises every service and
// reports; the files it wrote and the bytes it sent are checked here.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dos/dos_test.h"

namespace {

std::string checks_failed(const std::string& report) {
    std::istringstream lines(report);
    std::string line, failed;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("ok ", 0) != 0) failed += line + "\n";
    }
    return failed;
}

bool leaves_temporary_files(const dos::DosboxRun& run, const std::string& folder) {
    auto names = run.list(folder);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name.size() > 4 && name.substr(name.size() - 4) == ".$$$";
    });
}

TEST(DosPlatform, EveryServiceWorksUnderDosbox) {
    SKIP_WITHOUT_DOSBOX();
    dos::DosboxRun run;
    run.install("DOSCHECK.EXE");
    run.write_file("CHECK/READ.TXT", std::string("x\r\ny\r\n\x1aTAIL", 12));
    run.write_file("CHECK/OLD.TXT", "old contents\r\n");
    run.write_file("CHECK/KEEP.TXT", "keep me\r\n");
    run.write_file("CHECK/SUB/INSIDE.TXT", "inside\r\n");
    // BREAK on, as a BBS may leave it: the platform must run with it off.
    run.start({"DOSCHECK BREAK", "DOSCHECK"}, dos::Serial::wired);

    dos::Caller caller = run.accept_caller();
    caller.send("!");
    ASSERT_TRUE(caller.read_until("HELLO\r\n")) << run.log();
    caller.send("ping\x1b\xff.");
    EXPECT_TRUE(caller.read_until("PING\x1b\xff.", 7)) << caller.received();
    ASSERT_TRUE(run.wait_for_exit()) << run.log();

    std::string report = run.read_file("RESULT.TXT");
    ASSERT_NE(report.find("all passed"), std::string::npos) << report;
    EXPECT_EQ(checks_failed(report), "all passed\n");

    std::string long_text;
    for (int i = 0; i < 1300; ++i)
        long_text += i % 50 == 49 ? std::string("\r\n") : std::string(1, static_cast<char>('a' + i % 26));
    EXPECT_EQ(run.read_file("CHECK/NEW.TXT"), "one\r\ntwo\r\n" + long_text);
    EXPECT_EQ(run.read_file("CHECK/KEEP.TXT"), "replaced\r\n");
    EXPECT_EQ(run.read_file("CHECK/OLD.TXT"), "old contents\r\n") << "a failed save destroyed the file";
    EXPECT_EQ(run.read_file("CHECK/SUB/INSIDE.TXT"), "inside\r\n") << "a save moved a directory away";
    EXPECT_FALSE(leaves_temporary_files(run, "CHECK"));
    EXPECT_FALSE(leaves_temporary_files(run, ""));
}

// DOSBox marks the files of a CD-ROM read-only: a save over one must be
// refused before anything is written or created.
TEST(DosPlatform, AReadOnlyFileIsNotSavedOver) {
    SKIP_WITHOUT_DOSBOX();
    dos::DosboxRun run;
    run.install("DOSCHECK.EXE");
    run.write_file("CD/RO.TXT", "protected\r\n");
    run.start({"mount d \"" + run.host_path("CD") + "\" -t cdrom", "DOSCHECK READONLY"});
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    EXPECT_EQ(checks_failed(run.read_file("RESULT.TXT")), "") << run.read_file("RESULT.TXT");
    EXPECT_EQ(run.read_file("CD/RO.TXT"), "protected\r\n");
    EXPECT_EQ(run.list("CD"), std::vector<std::string>{"RO.TXT"});
}

// The start-up refuses a DOS older than 3.0 in one line and with status
// 1, before it touches the machine. (DOSBox has no CPU older than a 386,
// so the processor check cannot be shown refusing here.)
TEST(DosPlatform, AnOlderDosIsRefusedInOneLine) {
    SKIP_WITHOUT_DOSBOX();
    dos::DosboxRun run;
    run.install("ORNAVEL.EXE");
    run.start({"ver set 2 11", "ORNAVEL > OUT.TXT", "IF ERRORLEVEL 2 GOTO OTHER", "IF ERRORLEVEL 1 GOTO ONE",
               "echo 0> STATUS.TXT", "GOTO END", ":OTHER", "echo other> STATUS.TXT", "GOTO END", ":ONE",
               "echo 1> STATUS.TXT", ":END"});
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    EXPECT_EQ(run.read_file("OUT.TXT"), "ORNAVEL needs DOS 3.0 or later.\r\n");
    EXPECT_EQ(run.read_file("STATUS.TXT"), "1\r\n");
}

}  // namespace
