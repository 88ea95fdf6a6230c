// A save is all or nothing: whatever fails, whoever is killed where, and
// however many doors save one file at once, the file ends up holding one
// whole text, by the next start at the latest, and a save is reported
// failed only when the file kept its old text.
#include "platform/host/dos_services/in_place_save.h"
#include "tests/host/dos_files_fixture.h"
#include "tests/support/saved_text.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using dos_test::DosFiles;
using host::file_calls::call;
using sim::as_saved;
using sim::numbered_lines;

constexpr int SKIPPED = 77;

int wait_status(pid_t child) {
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}

class SaveFaults : public DosFiles {
protected:
    void SetUp() override {
        DosFiles::SetUp();
        old_text = numbered_lines('o', 30);
    }

    // DOORS.BBS with the old text; with a second name, so that saves
    // rewrite it in place.
    void make_target(bool in_place) {
        make_file("DOORS.BBS", as_saved(old_text));
        if (in_place && access((root + "/SAME.BBS").c_str(), F_OK) != 0) {
            ASSERT_EQ(link((root + "/DOORS.BBS").c_str(), (root + "/SAME.BBS").c_str()), 0);
        }
    }

    // What the node directory holds: the journals, and folders a test made.
    std::vector<std::string> node_entries() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(node)) {
            found.push_back(entry.path().filename());
        }
        return found;
    }

    // A door saving `text` in place, killed at its `write`-th write: the
    // first is the journal's, the second the file's new tail.
    void kill_save_at_write(int write, const std::string& text) {
        pid_t door = fork();
        if (door == 0) {
            int writes = 0;
            host::file_calls::set_fault_plan([&](call which) {
                if (which == call::write && ++writes == write) {
                    raise(SIGKILL);
                }
                return 0;
            });
            _exit(save("D:\\DOORS.BBS", text) ? 0 : 1);
        }
        ASSERT_TRUE(WIFSIGNALED(wait_status(door)));
    }

    std::string old_text;
};

// ---- doors saving one file at once ---------------------------------------------

// Each round starts two doors, each in its own node directory, saving one
// file in place at the same moment: texts of different lengths, so that
// interleaved writes would show.
TEST_F(SaveFaults, TwoDoorsSavingInPlaceAtOnceLeaveOneWholeTextAndBothAreToldTrue) {
    make_target(true);
    const std::string texts[] = {numbered_lines('a', 50), numbered_lines('b', 20)};
    for (const char* name : {"1", "2"}) {
        std::filesystem::create_directory(node + "/" + name);
    }
    int mixtures = 0, failures = 0;
    for (int round = 0; round < 100; ++round) {
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        pid_t doors[2];
        for (int door = 0; door < 2; ++door) {
            doors[door] = fork();
            if (doors[door] == 0) {
                close(start[1]);
                char go;
                bool ready = read(start[0], &go, 1) == 0 && chdir((node + "/" + "12"[door]).c_str()) == 0;
                _exit(ready && save("D:\\DOORS.BBS", texts[door]) ? 0 : 1);
            }
        }
        close(start[0]);
        close(start[1]);
        for (pid_t door : doors) {
            int status = wait_status(door);
            failures += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        }
        std::string found = read_file("SAME.BBS");
        mixtures += found != as_saved(texts[0]) && found != as_saved(texts[1]);
    }
    EXPECT_EQ(mixtures, 0) << "rounds that left a mixture";
    EXPECT_EQ(failures, 0) << "saves reported failed";
    EXPECT_EQ(list(""), (std::vector<std::string>{"DOORS.BBS", "SAME.BBS"}));
}

// ---- a door killed at any point ------------------------------------------------

struct kill_case {
    const char* name;
    bool in_place;
    char mark;
    int lines;  // of the new text: more or fewer than the old one's 30
};

void PrintTo(const kill_case& c, std::ostream* out) {
    *out << c.name;
}

class KilledSave : public SaveFaults, public ::testing::WithParamInterface<kill_case> {};

// The door is killed at its first, second, ... file call of the save,
// until a save runs to its end; after each kill the next start finds one
// whole text.
TEST_P(KilledSave, LeavesOneWholeTextByTheNextStart) {
    const kill_case& c = GetParam();
    const std::string new_text = numbered_lines(c.mark, c.lines);
    int points = 0;
    for (int kill_at = 1;; ++kill_at) {
        make_target(c.in_place);
        pid_t door = fork();
        if (door == 0) {
            int calls = 0;
            host::file_calls::set_fault_plan([&](call) {
                if (++calls == kill_at) {
                    raise(SIGKILL);
                }
                return 0;
            });
            _exit(save("D:\\DOORS.BBS", new_text) ? 0 : 1);
        }
        int status = wait_status(door);
        if (!WIFSIGNALED(status)) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(read_file("DOORS.BBS"), as_saved(new_text));
            break;
        }
        ++points;
        host::settle_unfinished_saves();
        std::string found = read_file("DOORS.BBS");
        EXPECT_TRUE(found == as_saved(old_text) || found == as_saved(new_text))
            << "killed at call " << kill_at;
        EXPECT_TRUE(node_entries().empty()) << "killed at call " << kill_at;
        ASSERT_LT(kill_at, 100);
    }
    EXPECT_GE(points, 4) << "the save makes that many calls or more";
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledSave,
                         ::testing::Values(kill_case{"InPlaceGrowing", true, 'g', 50},
                                           kill_case{"InPlaceShrinking", true, 's', 5},
                                           kill_case{"ReplacedGrowing", false, 'g', 50},
                                           kill_case{"ReplacedShrinking", false, 's', 5}),
                         [](const ::testing::TestParamInfo<kill_case>& info) {
                             return std::string(info.param.name);
                         });

// A journal puts back the old text only into a mixture of its own two
// texts: a door on another node that saved the file since wins.
TEST_F(SaveFaults, AKilledSavesJournalLeavesAFileSavedSinceAlone) {
    make_target(true);
    const std::string later_text = numbered_lines('l', 10);
    kill_save_at_write(3, numbered_lines('k', 50));
    ASSERT_NE(read_file("SAME.BBS"), as_saved(old_text)) << "a mixture";
    ASSERT_EQ(node_entries().size(), 1u) << "the killed door's journal";
    std::filesystem::create_directory(node + "/other");
    ASSERT_EQ(chdir((node + "/other").c_str()), 0);
    ASSERT_TRUE(save("D:\\DOORS.BBS", later_text));
    ASSERT_EQ(chdir(node.c_str()), 0);
    host::settle_unfinished_saves();
    EXPECT_EQ(read_file("SAME.BBS"), as_saved(later_text));
    EXPECT_EQ(node_entries(), std::vector<std::string>{"other"});
}

// A journal says which file to write and what: one that another user
// wrote, or that others may change, is neither used nor removed.
TEST_F(SaveFaults, AJournalSomeoneElseCouldHaveWrittenIsNeverUsed) {
    make_target(true);
    kill_save_at_write(3, numbered_lines('k', 50));
    const std::string mixture = read_file("SAME.BBS");
    ASSERT_NE(mixture, as_saved(old_text));
    ASSERT_EQ(node_entries().size(), 1u);
    const std::string journal = node + "/" + node_entries()[0];
    struct {
        const char* what;
        bool applies;
        std::function<int()> tamper;
    } cases[] = {
        {"writable by its group", true, [&] { return chmod(journal.c_str(), 0620); }},
        {"writable by anyone", true, [&] { return chmod(journal.c_str(), 0602); }},
        {"another user's", geteuid() == 0, [&] { return chown(journal.c_str(), 65534, 65534); }},
    };
    for (const auto& c : cases) {
        if (!c.applies) {
            continue;
        }
        ASSERT_EQ(c.tamper(), 0) << c.what;
        host::settle_unfinished_saves();
        EXPECT_EQ(read_file("SAME.BBS"), mixture) << c.what;
        EXPECT_EQ(node_entries().size(), 1u) << c.what;
        ASSERT_EQ(chown(journal.c_str(), geteuid(), getegid()), 0);
        ASSERT_EQ(chmod(journal.c_str(), 0600), 0);
    }
    host::settle_unfinished_saves();
    EXPECT_EQ(read_file("SAME.BBS"), as_saved(old_text)) << "the door's own journal is used";
    EXPECT_TRUE(node_entries().empty());
}

// ---- failures ---------------------------------------------------------------------

struct late_failure_case {
    const char* name;
    bool in_place;
    call fails;
    bool once_in_place;  // the call fails only once the new text is in the file
    bool saved;
};

void PrintTo(const late_failure_case& c, std::ostream* out) {
    *out << c.name;
}

class LateFailure : public SaveFaults, public ::testing::WithParamInterface<late_failure_case> {};

// A close or sync that fails after the new text is in place does not make
// the save a failure; one that fails before does, and the old text stays.
TEST_P(LateFailure, IsReportedOnlyWhenTheOldTextStayed) {
    const late_failure_case& c = GetParam();
    make_target(c.in_place);
    const std::string new_text = numbered_lines('n', 12);
    host::file_calls::set_fault_plan([&](call which) {
        bool in_place_now = read_file("DOORS.BBS") == as_saved(new_text);
        return which == c.fails && in_place_now == c.once_in_place ? EIO : 0;
    });
    bool saved = save("D:\\DOORS.BBS", new_text);
    host::file_calls::set_fault_plan(nullptr);
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(read_file("DOORS.BBS"), as_saved(c.saved ? new_text : old_text));
    EXPECT_EQ(list("").size(), c.in_place ? 2u : 1u) << "no temporary file stays";
    EXPECT_TRUE(node_entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateFailure,
    ::testing::Values(late_failure_case{"ReplacedCloseAfterRename", false, call::close, true, true},
                      late_failure_case{"ReplacedSyncAfterRename", false, call::sync, true, true},
                      late_failure_case{"ReplacedCloseBeforeRename", false, call::close, false, false},
                      late_failure_case{"InPlaceCloseAfterRewrite", true, call::close, true, true},
                      late_failure_case{"InPlaceCloseBeforeRewrite", true, call::close, false, false}),
    [](const ::testing::TestParamInfo<late_failure_case>& info) { return std::string(info.param.name); });

// ---- something else swapped in between the checks and the open --------------------

struct swap_case {
    const char* name;
    // Puts something else under `path`, whose file keeps its other name.
    bool (*swap)(const std::string& path, const std::string& root);
};

void PrintTo(const swap_case& c, std::ostream* out) {
    *out << c.name;
}

class SwappedName : public SaveFaults, public ::testing::WithParamInterface<swap_case> {};

TEST_P(SwappedName, IsRefusedAndNothingIsOpenedForWriting) {
    const swap_case& c = GetParam();
    make_target(true);
    make_file("OTHER.BBS", "another file\r\n");
    const std::string path = root + "/DOORS.BBS";
    bool swapped = false;
    host::file_calls::set_fault_plan([&](call which) {
        if (which == call::open && !swapped) {
            swapped = true;
            if (unlink(path.c_str()) != 0 || !c.swap(path, root)) {
                return EPERM;
            }
        }
        return 0;
    });
    int handle = text_open_write("D:\\DOORS.BBS");
    host::file_calls::set_fault_plan(nullptr);
    if (handle == -1 && !std::filesystem::exists(std::filesystem::symlink_status(path))) {
        GTEST_SKIP() << "cannot make a " << c.name << " here";
    }
    EXPECT_EQ(handle, -1);
    text_close(handle);
    EXPECT_EQ(read_file("SAME.BBS"), as_saved(old_text));
    if (S_ISREG(dos_test::status_of(path).st_mode)) {
        EXPECT_EQ(read_file("DOORS.BBS"), "another file\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwappedName,
    ::testing::Values(swap_case{"Fifo", [](const std::string& path,
                                           const std::string&) { return mkfifo(path.c_str(), 0666) == 0; }},
                      swap_case{"NullDevice",
                                [](const std::string& path, const std::string&) {
                                    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
                                }},
                      swap_case{"AnotherFile",
                                [](const std::string& path, const std::string& root) {
                                    return rename((root + "/OTHER.BBS").c_str(), path.c_str()) == 0;
                                }}),
    [](const ::testing::TestParamInfo<swap_case>& info) { return std::string(info.param.name); });

// ---- a full disk ------------------------------------------------------------------

// A real file system on a loop device, mounted in a mount namespace of the
// test's own, so that it goes with the process that made it: ext4, which
// the old in-place save grew by what fallocate got before the disk was
// full, and file systems without fallocate (ext2 files; vfat, also
// without hard links, where the kernel has it).
struct disk_case {
    const char* name;
    const char* make;  // the command that makes the file system on $IMAGE
};

void PrintTo(const disk_case& c, std::ostream* out) {
    *out << c.name;
}

class FullDisk : public SaveFaults, public ::testing::WithParamInterface<disk_case> {
protected:
    // In a child: mounts the image on `mount_point`, a drive D: whose
    // DOORS.BBS has the old text and a second name when the file system
    // has them, fills the disk and saves `new_text`. Exit status: 0 saved,
    // 1 refused, SKIPPED when no such disk can be mounted here.
    int save_on_full_disk(const std::string& new_text, const std::string& result) {
        const std::string image = node + "/disk.img", mount_point = node + "/disk";
        std::filesystem::create_directory(mount_point);
        pid_t child = fork();
        if (child == 0) {
            std::string make = std::string("IMAGE=") + image + " sh -c 'truncate -s 4M \"$IMAGE\" && " +
                               GetParam().make + "' >/dev/null 2>&1";
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                std::system(make.c_str()) != 0 ||
                std::system(("mount -o loop " + image + " " + mount_point + " 2>/dev/null").c_str()) != 0) {
                _exit(SKIPPED);
            }
            map_drive('D', mount_point);
            std::ofstream(mount_point + "/DOORS.BBS", std::ios::binary) << as_saved(old_text);
            (void)link((mount_point + "/DOORS.BBS").c_str(), (mount_point + "/SAME.BBS").c_str());
            // Blocks a file held in reserve come free once it is closed and
            // synced, and would leave the disk not quite full: fill again.
            for (const char* filler : {"/filler1", "/filler2", "/filler3"}) {
                std::system(
                    ("dd if=/dev/zero of=" + mount_point + filler + " bs=1k 2>/dev/null; sync").c_str());
            }
            bool saved = save("D:\\DOORS.BBS", new_text);
            std::filesystem::copy_file(mount_point + "/DOORS.BBS", result);
            std::system(("umount " + mount_point).c_str());
            _exit(saved ? 0 : 1);
        }
        int status = wait_status(child);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_P(FullDisk, TruncatesNothingAndGrowsNothing) {
    const std::string result = node + "/result";
    int status = save_on_full_disk(numbered_lines('n', 50), result);
    if (status == SKIPPED) {
        GTEST_SKIP() << "no loop-mounted " << GetParam().name << " here";
    }
    EXPECT_EQ(status, 1) << "the save is refused";
    std::ifstream in(result, std::ios::binary);
    std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(found.size(), as_saved(old_text).size());
    EXPECT_EQ(found, as_saved(old_text));
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk,
                         ::testing::Values(disk_case{"Ext4", "mkfs.ext4 -q -F \"$IMAGE\""},
                                           disk_case{"Ext2WithoutFallocate", "mkfs.ext2 -q -F \"$IMAGE\""},
                                           disk_case{"Vfat", "mkfs.vfat \"$IMAGE\""}),
                         [](const ::testing::TestParamInfo<disk_case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
