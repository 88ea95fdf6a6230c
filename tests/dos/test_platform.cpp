// The DOS platform under DOSBox: DOSCHECK.EXE exercises every service and
// reports; the files it wrote and the bytes it sent are checked here.
#include <algorithm>
#include <map>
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
    EXPECT_FALSE(run.file_exists("ORNSAVE.JNL")) << "a finished save left its journal";
}

// A power cut between a save's two renames leaves the target's name
// empty: the old text aside, the new one under a temporary name. The
// program's next start puts a whole text back and leaves nothing behind.
TEST(DosPlatform, ASaveCutBetweenItsRenamesIsPutRightAtTheNextStart) {
    SKIP_WITHOUT_DOSBOX();
    dos::DosboxRun run;
    run.install("DOSCHECK.EXE");
    run.install("ORNKEYS.EXE");
    run.write_file("ART/KEEP.TXT", "keep\r\n");
    run.start({"DOSCHECK CUT C:\\ART\\CUT.TXT"});
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    ASSERT_FALSE(run.file_exists("ART/CUT.TXT")) << "the cut did not come between the renames";
    ASSERT_TRUE(run.file_exists("ORNSAVE.JNL"));

    run.write_file("KEYS.IN", " xy");  // past the splash, then leave
    run.start({"ORNKEYS"});
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    EXPECT_EQ(run.read_file("ART/CUT.TXT"), "old text\r\n");
    std::vector<std::string> left = run.list("ART");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"CUT.TXT", "KEEP.TXT"}));
    EXPECT_FALSE(run.file_exists("ORNSAVE.JNL"));
}

// Journals as a cut at each step of a save leaves them, or as someone
// else wrote them: each node folder is settled by the first file call
// there. The journal is outside input, so only the names a save makes
// beside its target are ever renamed or deleted.
TEST(DosPlatform, ALeftJournalIsSettledOnlyForTheDoorsOwnFiles) {
    SKIP_WITHOUT_DOSBOX();
    using files = std::map<std::string, std::string>;
    auto journal = [](const std::string& aside, const std::string& temporary,
                      const std::string& end = "END\r\n") {
        return "ORNAVEL SAVE\r\nART.TXT\r\n" + aside + "\r\n" + temporary + "\r\n" + end;
    };
    const std::string aside = "ORN00A1T.$$$", temporary = "ORN00A2T.$$$";
    struct row {
        const char* name;
        std::string journal;
        files before, after;
    };
    const row rows[] = {
        {"cut_between_the_renames",
         journal(aside, temporary),
         {{aside, "old"}, {temporary, "new"}},
         {{"ART.TXT", "old"}}},
        {"cut_before_the_aside_was_deleted",
         journal(aside, temporary),
         {{"ART.TXT", "new"}, {aside, "old"}},
         {{"ART.TXT", "new"}}},
        {"cut_before_the_first_rename",
         journal(aside, temporary),
         {{"ART.TXT", "old"}, {temporary, "new"}},
         {{"ART.TXT", "old"}}},
        {"first_save_of_a_new_file", journal(aside, temporary), {{temporary, "new"}}, {{"ART.TXT", "new"}}},
        {"names_files_not_there", journal(aside, temporary), {{"OTHER.TXT", "x"}}, {{"OTHER.TXT", "x"}}},
        {"names_a_file_not_of_a_save",
         journal("KEEP.TXT", temporary),
         {{"KEEP.TXT", "keep"}, {temporary, "new"}},
         {{"KEEP.TXT", "keep"}, {temporary, "new"}}},
        {"names_another_folder",
         journal("..\\" + aside, temporary),
         {{temporary, "new"}},
         {{temporary, "new"}}},
        {"half_written",
         journal(aside, temporary, "EN"),
         {{aside, "old"}, {temporary, "new"}},
         {{aside, "old"}, {temporary, "new"}}},
    };
    dos::DosboxRun run;
    run.install("DOSCHECK.EXE");
    run.write_file(aside, "not the node's");  // what "..\\" + aside names from a node folder
    std::vector<std::string> commands;
    for (const row& r : rows) {
        std::string folder = std::string("N") + std::to_string(&r - rows);
        run.write_file(folder + "/ORNSAVE.JNL", r.journal);
        for (const auto& [name, text] : r.before)
            run.write_file(folder + "/" + name, text);
        commands.push_back("CD \\" + folder);
        commands.push_back("C:\\DOSCHECK OPEN NOTHING.TXT");
    }
    run.start(commands);
    ASSERT_TRUE(run.wait_for_exit()) << run.log();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string folder = std::string("N") + std::to_string(&r - rows);
        files after;
        for (const std::string& name : run.list(folder))
            after[name] = run.read_file(folder + "/" + name);
        EXPECT_EQ(after, r.after);
    }
    EXPECT_EQ(run.read_file(aside), "not the node's");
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
