/*
 * Tests the text file calls of the DOS services on a scratch tree mapped as drive D:. Reading
 * drops carriage returns and ends at Ctrl-Z; writing turns each line feed into CR LF. A save goes
 * from text_open_write through text_write to text_close, and the old text stays until that close:
 * normally a temporary file then takes the old one's place, while a file with other hard links,
 * another owner or a folder closed to writing is rewritten in place. Failures of the drive or disk
 * are recorded in critical_calls, which the tests compare with what they provoked.
 */
#include "tests/host/dos_files_fixture.h"
#include "tests/support/file_size_limit.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using dos_test::as_ordinary_user;
using dos_test::critical_calls;
using dos_test::DosFiles;
using dos_test::status_of;

// Carriage returns go wherever they stand, not just before a line feed: "a\rb\r\r\nc" reads as
// "ab\nc". The last case has an explicit length because it holds NUL bytes, which must come
// through as the high bytes do.
TEST_F(DosFiles, ReadingDropsCarriageReturnsAndStopsAtCtrlZ) {
    struct {
        std::string on_disk, read;
    } cases[] = {
        {"one\r\ntwo\r\n", "one\ntwo\n"},
        {"a\rb\r\r\nc", "ab\nc"},
        {"kept\x1a lost\r\nlost", "kept"},
        {"\x1a", ""},
        {"", ""},
        {std::string("nul\0, esc \x1b and \x80\xfe\xff", 20),
         std::string("nul\0, esc \x1b and \x80\xfe\xff", 20)},
    };
    for (const auto& c : cases) {
        make_file("FILE.TXT", c.on_disk);
        EXPECT_EQ(read_all("D:\\FILE.TXT"), c.read) << c.on_disk;
    }
}

TEST_F(DosFiles, EndOfDataStaysTheEnd) {
    make_file("FILE.TXT", "x\x1ay");
    int handle = text_open_read("D:\\FILE.TXT");
    EXPECT_EQ(text_read_byte(handle), 'x');
    EXPECT_EQ(text_read_byte(handle), -1);
    EXPECT_EQ(text_read_byte(handle), -1);
    text_close(handle);
}

// Both line feeds of an empty line gain a carriage return, while the carriage return at the very
// end is written as it is.
TEST_F(DosFiles, WritingTurnsLineFeedsIntoCrLfAndNothingElse) {
    std::string text = "one\ntwo\n\n\x1b[1m\x80\xff\r";
    ASSERT_TRUE(save("D:\\OUT.TXT", text));
    EXPECT_EQ(read_file("OUT.TXT"), "one\r\ntwo\r\n\r\n\x1b[1m\x80\xff\r");
}

TEST_F(DosFiles, LongFilesRoundTripThroughTheBuffers) {
    std::string text;
    for (int line = 0; line < 2000; ++line) {
        text += "line " + std::to_string(line) + "\n";
    }
    ASSERT_TRUE(save("D:\\BIG.TXT", text));
    EXPECT_EQ(read_all("D:\\BIG.TXT"), text);
}

TEST_F(DosFiles, ANewFileIsCreatedInTheCaseGivenAndAnOldOneReplacedInItsOwn) {
    ASSERT_TRUE(save("D:\\New.Bbs", "new\n"));
    make_file("Old.bbs", "old");
    // OLD.BBS finds Old.bbs whatever the case, so the save replaces that file under its own
    // spelling and the listing gets no second name.
    ASSERT_TRUE(save("D:\\OLD.BBS", "replaced\n"));
    EXPECT_EQ(list(""), (std::vector<std::string>{"New.Bbs", "Old.bbs"}));
    EXPECT_EQ(read_file("Old.bbs"), "replaced\r\n");
}

TEST_F(DosFiles, OldContentsStayUntilACleanClose) {
    make_file("DOORS.BBS", "old\r\n");
    // An unusual mode, so that the check at the end shows the replacement took it over from the
    // old file instead of using a default.
    ASSERT_EQ(chmod((root + "/DOORS.BBS").c_str(), 0640), 0);
    int handle = text_open_write("D:\\DOORS.BBS");
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(text_write(handle, "new\n", 4));
    EXPECT_EQ(read_file("DOORS.BBS"), "old\r\n");
    ASSERT_TRUE(text_close(handle));
    EXPECT_EQ(read_file("DOORS.BBS"), "new\r\n");
    EXPECT_EQ(list(""), std::vector<std::string>{"DOORS.BBS"});
    struct stat info;
    ASSERT_EQ(stat((root + "/DOORS.BBS").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(DosFiles, AnAbandonedSaveLeavesTheOldFileAndNoTemporary) {
    make_file("DOORS.BBS", "old\r\n");
    int handle = text_open_write("D:\\DOORS.BBS");
    ASSERT_TRUE(text_write(handle, "new\n", 4));
    // Drops the open save without completing it and gives up the handle, so the text_close below
    // has nothing left to close and returns false.
    host::dos_close_all();
    EXPECT_EQ(read_file("DOORS.BBS"), "old\r\n");
    EXPECT_EQ(list(""), std::vector<std::string>{"DOORS.BBS"});
    EXPECT_FALSE(text_close(handle));
}

// A file-size limit makes the host refuse the writes (EFBIG) without any
// special privilege: the save fails as one on a full disk would.
TEST_F(DosFiles, AFailedWriteLeavesTheOldFileByteForByteAndIsReported) {
    std::string old_contents = "old line one\r\n\x80\xff old line two\r\n";
    make_file("DOORS.BBS", old_contents);
    bool wrote = true;
    bool closed = true;
    {
        sim::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.applied());
        int handle = text_open_write("D:\\DOORS.BBS");
        for (int line = 0; line < 200; ++line) {
            // The call stands before && so that every line is still offered after one has failed;
            // wrote ends false if any was refused. In all, 200 lines of 26 bytes with their CR LF,
            // 5200 bytes, meet a limit of 100.
            wrote = text_write(handle, "a line that will not fit\n", 25) && wrote;
        }
        closed = text_close(handle);
    }
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(closed);
    EXPECT_EQ(read_file("DOORS.BBS"), old_contents);
    EXPECT_EQ(list(""), std::vector<std::string>{"DOORS.BBS"});
    ASSERT_EQ(critical_calls.size(), 1u);
    EXPECT_EQ(critical_calls[0].errval, 10);           // write fault
    EXPECT_EQ(critical_calls[0].ax & 0x80ff, 3);       // a disk, drive D:
    EXPECT_EQ(critical_calls[0].ax & 0x0100, 0x0100);  // while writing
}

// ---- what a save may touch ---------------------------------------------------

TEST_F(DosFiles, AFileWithoutWriteBitsIsRefusedToEveryoneAndNothingIsCreated) {
    // Root gets past the mode bits, and a replacement by a new file needs rights on the folder
    // rather than on the file, so the refusal has to come from a look at the write bits
    // themselves.
    make_file("DOORS.BBS", "old\r\n");
    ASSERT_EQ(chmod((root + "/DOORS.BBS").c_str(), 0444), 0);
    EXPECT_EQ(text_open_write("D:\\DOORS.BBS"), -1) << (geteuid() == 0 ? "as root" : "as owner");
    EXPECT_EQ(read_file("DOORS.BBS"), "old\r\n");
    EXPECT_EQ(list(""), std::vector<std::string>{"DOORS.BBS"});
    EXPECT_TRUE(critical_calls.empty());
}

TEST_F(DosFiles, AFileTheUserMayNotWriteIsRefused) {
    make_file("DOORS.BBS", "old\r\n");
    ASSERT_EQ(chmod(root.c_str(), 0777), 0);
    // Under root the file belongs to root, and 0644 leaves another user without write access;
    // otherwise the file is the tester's own, so 0444 has to take the write bit away. The folder
    // is open to everyone, so it is the file's mode that refuses.
    ASSERT_EQ(chmod((root + "/DOORS.BBS").c_str(), geteuid() == 0 ? 0644 : 0444), 0);
    EXPECT_TRUE(as_ordinary_user([] { return text_open_write("D:\\DOORS.BBS") == -1; }));
    EXPECT_EQ(read_file("DOORS.BBS"), "old\r\n");
    EXPECT_EQ(list(""), std::vector<std::string>{"DOORS.BBS"});
}

// One symbolic link planted in the drive, and a DOS name that leads through it. The file may not
// exist yet, as with LATER.BBS: then the load must fail and the save must create it.
struct link_case {
    const char* name;
    const char* link;    // below the drive, made a symbolic link
    const char* target;  // its target; "@" stands for the scratch root
    const char* dos_name;
    const char* file;  // the file a load shows and a save writes, or null when refused
};

// GoogleTest finds this by the argument's type and prints the case by its name in failure
// messages, not as raw bytes.
void PrintTo(const link_case& c, std::ostream* out) {
    *out << c.name;
}

class DosLinks : public DosFiles, public ::testing::WithParamInterface<link_case> {};

// The drive is root/drive; "outside" files sit beside it.
TEST_P(DosLinks, LeadNowhereOutsideTheDrive) {
    const link_case& c = GetParam();
    map_drive('D', root + "/drive");
    make_file("drive/real/DOORS.BBS", "inside\r\n");
    make_file("drive/WC30/DISP/keep", "");
    make_file("outside/DOORS.BBS", "outside\r\n");
    std::string target = c.target;
    if (target[0] == '@') {
        target = root + target.substr(1);
    }
    ASSERT_EQ(symlink(target.c_str(), (root + "/drive/" + c.link).c_str()), 0);

    // A load shows the file the name leads to, when there is one yet.
    bool file_there = c.file != nullptr && access((root + "/" + c.file).c_str(), F_OK) == 0;
    int reader = text_open_read(c.dos_name);
    EXPECT_EQ(reader >= 0, file_there);
    if (file_there) {
        std::string text;
        for (int byte; (byte = text_read_byte(reader)) != -1;) {
            text += static_cast<char>(byte);
        }
        EXPECT_EQ(text, "inside\n");
    }
    text_close(reader);

    EXPECT_EQ(save(c.dos_name, "saved\n"), c.file != nullptr);
    if (c.file != nullptr) {
        EXPECT_EQ(read_file(c.file), "saved\r\n");
    }
    // Replacing the file by its name in the folder would put a plain file where the link was; the
    // save has to go to the link's target.
    EXPECT_TRUE(S_ISLNK(status_of(root + "/drive/" + c.link).st_mode)) << "the link stays a link";
    EXPECT_EQ(read_file("outside/DOORS.BBS"), "outside\r\n");
    EXPECT_EQ(list("outside"), std::vector<std::string>{"DOORS.BBS"});
}

// Relative targets count from the folder the link is in. For WC30/DISP/DOORS.BBS, "../../real"
// climbs to the drive and stays inside, while "../../../outside" climbs one step more and leaves
// it. The names at the front become part of the test names, so they must differ and hold no spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosLinks,
    ::testing::Values(
        link_case{"FileLinkInside", "LINK.BBS", "real/DOORS.BBS", "D:\\LINK.BBS", "drive/real/DOORS.BBS"},
        link_case{"AbsoluteFileLinkInside", "LINK.BBS", "@/drive/real/DOORS.BBS", "D:\\LINK.BBS",
                  "drive/real/DOORS.BBS"},
        link_case{"RelativeUpLinkInside", "WC30/DISP/DOORS.BBS", "../../real/DOORS.BBS",
                  "D:\\WC30\\DISP\\DOORS.BBS", "drive/real/DOORS.BBS"},
        link_case{"FolderLinkInside", "LINKED", "real", "D:\\LINKED\\DOORS.BBS", "drive/real/DOORS.BBS"},
        link_case{"NewFileThroughFolderLinkInside", "LINKED", "real", "D:\\LINKED\\NEW.BBS",
                  "drive/real/NEW.BBS"},
        link_case{"DanglingLinkInside", "LINK.BBS", "real/LATER.BBS", "D:\\LINK.BBS", "drive/real/LATER.BBS"},
        link_case{"FileLinkOutside", "LINK.BBS", "../outside/DOORS.BBS", "D:\\LINK.BBS", nullptr},
        link_case{"AbsoluteFileLinkOutside", "LINK.BBS", "@/outside/DOORS.BBS", "D:\\LINK.BBS", nullptr},
        link_case{"RelativeUpLinkOutside", "WC30/DISP/DOORS.BBS", "../../../outside/DOORS.BBS",
                  "D:\\WC30\\DISP\\DOORS.BBS", nullptr},
        link_case{"FolderLinkOutside", "LINKED", "../outside", "D:\\LINKED\\DOORS.BBS", nullptr},
        link_case{"NewFileThroughFolderLinkOutside", "LINKED", "@/outside", "D:\\LINKED\\NEW.BBS", nullptr},
        link_case{"DanglingLinkOutside", "LINK.BBS", "../outside/NEW.BBS", "D:\\LINK.BBS", nullptr},
        link_case{"LinkToItself", "LINK.BBS", "LINK.BBS", "D:\\LINK.BBS", nullptr}),
    [](const ::testing::TestParamInfo<link_case>& info) { return std::string(info.param.name); });

TEST_F(DosFiles, ASaveKeepsOwnerGroupAndModeAsRootDoes) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    make_file("DOORS.BBS", "old\r\n");
    const std::string file = root + "/DOORS.BBS";
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    // Set after the chown, which may clear the set-user-ID and set-group-ID bits that 06754
    // includes. A save that copies the mode before the owner can lose them the same way.
    ASSERT_EQ(chmod(file.c_str(), 06754), 0);
    ASSERT_TRUE(save("D:\\DOORS.BBS", "new\n"));
    struct stat after = status_of(file);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 06754u);
    EXPECT_EQ(read_file("DOORS.BBS"), "new\r\n");
}

TEST_F(DosFiles, ASaveKeepsTheOtherHardLinkNamesAndTheFileItself) {
    make_file("DOORS.BBS", "old\r\n");
    make_dir("OTHER");
    // A second name for the same file. Putting a new file in place of DOORS.BBS would leave
    // SAME.BBS with the old text, so the save has to write into the existing inode.
    ASSERT_EQ(link((root + "/DOORS.BBS").c_str(), (root + "/OTHER/SAME.BBS").c_str()), 0);
    ino_t before = status_of(root + "/DOORS.BBS").st_ino;
    ASSERT_TRUE(save("D:\\DOORS.BBS", "new and longer\n"));
    EXPECT_EQ(read_file("OTHER/SAME.BBS"), "new and longer\r\n");
    EXPECT_EQ(status_of(root + "/DOORS.BBS").st_ino, before);
    // The text shrinks from 16 bytes to 7, so the file has to be cut as well, or the tail of the
    // longer text would remain.
    ASSERT_TRUE(save("D:\\DOORS.BBS", "short\n"));
    EXPECT_EQ(read_file("OTHER/SAME.BBS"), "short\r\n");
    EXPECT_EQ(list(""), (std::vector<std::string>{"DOORS.BBS", "OTHER"}));
}

// Rewritten in place, a save that would not fit is refused before the old
// text is touched: room for the new text is taken first.
TEST_F(DosFiles, AnInPlaceSaveThatDoesNotFitLeavesTheOldTextUnderEveryName) {
    std::string old_contents = "old line one\r\nold line two\r\n";
    make_file("DOORS.BBS", old_contents);
    ASSERT_EQ(link((root + "/DOORS.BBS").c_str(), (root + "/SAME.BBS").c_str()), 0);
    bool saved_anyway = true;
    {
        sim::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.applied());
        // The text needs 5002 bytes on disk against a limit of 100, while the old 28 bytes are
        // well within it.
        saved_anyway = save("D:\\DOORS.BBS", std::string(5000, 'n') + "\n");
    }
    EXPECT_FALSE(saved_anyway);
    EXPECT_EQ(read_file("DOORS.BBS"), old_contents);
    EXPECT_EQ(read_file("SAME.BBS"), old_contents);
    EXPECT_EQ(list(""), (std::vector<std::string>{"DOORS.BBS", "SAME.BBS"}));
    ASSERT_EQ(critical_calls.size(), 1u);
    EXPECT_EQ(critical_calls[0].errval, 10);  // write fault
}

// The other user's file, writable by the group: no new file could be
// given its owner, so it is written in place and stays theirs.
TEST_F(DosFiles, AFileOfAnotherOwnerIsRewrittenInPlaceAndStaysTheirs) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs a file of another user";
    }
    make_file("DOORS.BBS", "old\r\n");
    const std::string file = root + "/DOORS.BBS";
    // With the folder open to everyone a new file could be made here, so it is the owner and not
    // the folder that calls for writing in place.
    ASSERT_EQ(chmod(root.c_str(), 0777), 0);
    ASSERT_EQ(chown(file.c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    EXPECT_TRUE(as_ordinary_user([this] { return save("D:\\DOORS.BBS", "new\n"); }));
    EXPECT_EQ(read_file("DOORS.BBS"), "new\r\n");
    EXPECT_EQ(status_of(file).st_uid, 0u);
    EXPECT_EQ(status_of(file).st_mode & 07777, 0664u);
    EXPECT_EQ(list(""), std::vector<std::string>{"DOORS.BBS"});
}

TEST_F(DosFiles, AWritableFileInAFolderThatIsNotIsSaved) {
    make_file("WC30/DOORS.BBS", "old text that is longer\r\n");
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod((root + "/WC30/DOORS.BBS").c_str(), 0666), 0);
    // The folder now allows no new files, so there can be no temporary and the existing file must
    // be written directly.
    ASSERT_EQ(chmod((root + "/WC30").c_str(), 0555), 0);
    EXPECT_TRUE(as_ordinary_user([this] { return save("D:\\WC30\\DOORS.BBS", "new\n"); }));
    // Write access comes back so that TearDown can delete the tree when the tests do not run as
    // root.
    chmod((root + "/WC30").c_str(), 0755);
    EXPECT_EQ(read_file("WC30/DOORS.BBS"), "new\r\n");
    EXPECT_EQ(list("WC30"), std::vector<std::string>{"DOORS.BBS"});
}

// Only a process killed before its close leaves a temporary file; the
// next save of the same file removes it, and leaves those of a save still
// running, and every other file, alone.
TEST_F(DosFiles, ASaveRemovesWhatAKilledSaveOfTheSameFileLeft) {
    make_file("DOORS.BBS", "old\r\n");
    pid_t child = fork();
    if (child == 0) {
        int handle = text_open_write("D:\\DOORS.BBS");
        text_write(handle, "half", 4);
        // Ends the child at once, with no close and no destructors, so its temporary file is left
        // behind.
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(list("").size(), 2u) << "the killed save's temporary file";
    make_file(".DOORS.BBS.ornavel-notes", "a file of the sysop's");
    make_file(".OTHER.BBS.ornavel-abcdef", "another file's");

    // This save is open while another of the same file runs from start to end. The list taken now
    // includes its temporary file, so an equal list afterwards shows that the other save neither
    // removed it nor left one of its own.
    int running = text_open_write("D:\\DOORS.BBS");
    std::vector<std::string> while_running = list("");
    ASSERT_TRUE(save("D:\\DOORS.BBS", "new\n"));
    EXPECT_EQ(list(""), while_running) << "the running save's temporary file stays";
    EXPECT_TRUE(text_close(running));
    EXPECT_EQ(list(""), (std::vector<std::string>{".DOORS.BBS.ornavel-notes", ".OTHER.BBS.ornavel-abcdef",
                                                  "DOORS.BBS"}));
}

TEST_F(DosFiles, AnUnmappedDriveIsDriveNotReadyAndTheOpenFails) {
    EXPECT_EQ(text_open_read("Q:\\WC30\\DISP\\DOORS.BBS"), -1);
    EXPECT_EQ(text_open_write("q:\\DOORS.BBS"), -1);
    map_drive('E', root + "/unplugged");
    EXPECT_EQ(text_open_read("E:\\DOORS.BBS"), -1);
    ASSERT_EQ(critical_calls.size(), 3u);
    // Drive numbers count from A: as 0, so Q: is 16 and E: is 4. E: has a variable, but its
    // directory is missing, which is reported like no mapping.
    const int drives[] = {16, 16, 4};
    for (std::size_t i = 0; i < critical_calls.size(); ++i) {
        EXPECT_EQ(critical_calls[i].errval, 2);
        EXPECT_EQ(critical_calls[i].ax & 0x8000, 0) << "a disk, not a character device";
        EXPECT_EQ(critical_calls[i].ax & 0xff, drives[i]);
    }
    EXPECT_EQ(critical_calls[0].ax & 0x0100, 0);
    EXPECT_EQ(critical_calls[1].ax & 0x0100, 0x0100);
}

TEST_F(DosFiles, OrdinaryFailuresFailQuietly) {
    make_file("WC30/DISP/DOORS.BBS", "x");
    const char* unreadable[] = {
        "D:\\MISSING.BBS", "D:\\NODIR\\DOORS.BBS", "D:\\WC30\\DISP", "D:\\CON", "D:\\WC30\\DISP\\*.*", "NUL",
    };
    for (const char* name : unreadable) {
        EXPECT_EQ(text_open_read(name), -1) << name;
    }
    // MISSING.BBS is in the first list alone: opening it for writing would succeed and begin a new
    // file.
    const char* unwritable[] = {"D:\\NODIR\\DOORS.BBS", "D:\\WC30\\DISP", "D:\\PRN", "D:\\WC30\\?.BBS"};
    for (const char* name : unwritable) {
        EXPECT_EQ(text_open_write(name), -1) << name;
    }
    EXPECT_TRUE(critical_calls.empty());
    EXPECT_EQ(list("WC30/DISP"), std::vector<std::string>{"DOORS.BBS"});
}

TEST_F(DosFiles, BadHandlesAndAFullTableFail) {
    EXPECT_EQ(text_read_byte(-1), -1);
    EXPECT_FALSE(text_write(99, "x", 1));
    EXPECT_FALSE(text_close(0));
    make_file("A.TXT", "a");
    std::vector<int> handles;
    // The bound of 100 ends the loop if the table never fills; staying below it shows that an open
    // was refused.
    for (int handle; (handle = text_open_read("D:\\A.TXT")) >= 0 && handles.size() < 100;) {
        handles.push_back(handle);
    }
    EXPECT_GE(handles.size(), 8u);
    EXPECT_LT(handles.size(), 100u);
    // Readers and writers share one table, so the handles opened for reading leave no room for
    // this one.
    int writer = text_open_write("D:\\B.TXT");
    EXPECT_EQ(writer, -1);
    EXPECT_FALSE(text_write(handles[0], "x", 1)) << "a read handle does not write";
    EXPECT_TRUE(text_close(handles[0]));
    EXPECT_FALSE(text_close(handles[0])) << "closed twice";
    EXPECT_GE(text_open_read("D:\\A.TXT"), 0);
}

TEST_F(DosFiles, ProgramExitAbandonsAnUnfinishedSave) {
    make_file("DOORS.BBS", "old");
    int handle = text_open_write("D:\\DOORS.BBS");
    text_write(handle, "new\n", 4);
    try {
        // In the tests this throws host::program_exited instead of ending the process. The handle
        // is still open at that point, and leaving must not complete its save.
        program_exit(0);
        FAIL() << "program_exit returned";
    } catch (const host::program_exited& exited) {
        EXPECT_EQ(exited.status, 0);
    }
    EXPECT_EQ(read_file("DOORS.BBS"), "old");
    EXPECT_EQ(list(""), std::vector<std::string>{"DOORS.BBS"});
}

// The fields are compared one by one, since a memcmp of the whole struct would also take in any
// padding between them.
bool same_stamp(const file_stamp& a, const file_stamp& b) {
    return a.size == b.size && std::memcmp(a.identity, b.identity, sizeof a.identity) == 0;
}

// A stamp tells a file apart from what it was before a save, by any door
// and in either way of saving, and asking for one never raises a critical
// error: a drive not ready simply has no file to compare.
TEST_F(DosFiles, AStampChangesWithEverySaveAndNeedsNoDrive) {
    make_file("FILE.TXT", "one\r\n");
    file_stamp first = {}, again = {}, saved = {}, in_place = {};
    ASSERT_TRUE(text_file_stamp("d:\\file.txt", first));
    // Counts the bytes on disk, with the carriage return. The save of "two\n" below also comes to
    // 5, so there the identity has to show the difference.
    EXPECT_EQ(first.size, 5u);
    ASSERT_TRUE(text_file_stamp("D:\\FILE.TXT", again));
    EXPECT_TRUE(same_stamp(first, again)) << "nothing changed";

    ASSERT_TRUE(save("D:\\FILE.TXT", "two\n"));
    ASSERT_TRUE(text_file_stamp("D:\\FILE.TXT", saved));
    EXPECT_EQ(saved.size, 5u);
    EXPECT_FALSE(same_stamp(first, saved)) << "the same size, but a new file in place";

    ASSERT_EQ(link((root + "/FILE.TXT").c_str(), (root + "/OTHER.TXT").c_str()), 0);
    ASSERT_TRUE(save("D:\\FILE.TXT", "three\n"));  // rewritten in place: a hard link
    ASSERT_TRUE(text_file_stamp("D:\\FILE.TXT", in_place));
    EXPECT_FALSE(same_stamp(saved, in_place));

    file_stamp none = {};
    EXPECT_FALSE(text_file_stamp("D:\\NONE.TXT", none));
    EXPECT_FALSE(text_file_stamp("Q:\\FILE.TXT", none));
    EXPECT_FALSE(text_file_stamp("D:\\*.TXT", none));
    EXPECT_TRUE(critical_calls.empty());
}

}  // namespace
