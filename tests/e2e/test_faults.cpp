// Faults from outside, each a whole run of the editor on simulated time in a
// process of its own: drop files that are not what they should be, a
// caller's line that brings a burst or a megabyte of noise, and what a door
// killed half-way through a save left. Whatever comes
// in, the program must not crash or hang, must end with status 0, and must
// still do what the next keys ask.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "platform/host/dos_services/file_calls.h"
#include "platform/host/pc/machine.h"
#include "platform/os_services.h"
#include "tests/support/saved_text.h"
#include "tests/support/screen.h"
#include "tests/support/screen_texts.h"
#include "tests/support/sim_run.h"

namespace {

using namespace screen_texts;

using host::milliseconds;
using host::seconds;

const char SAVED_NAME[] = "WC30/DISP/DOORS.BBS";

sim::program_setup editor_run() {
    sim::program_setup setup;
    setup.script.start_time = {10, 0, 0, 0};
    setup.script.time_limit = seconds(3600);
    return setup;
}

void expect_clean_end(const sim::program_run& run) {
    ASSERT_FALSE(run.timed_out) << "the program hung";
    ASSERT_EQ(run.signal, 0) << run.process_output;
    EXPECT_EQ(run.status, 0) << run.process_output;
}

// ---- the drop file ----

struct drop_file_case {
    const char* what;
    // door.sav's contents, or a directory of that name when null.
    const char* contents;
    std::size_t length;
    friend void PrintTo(const drop_file_case& c, std::ostream* out) { *out << c.what; }
};

class BadDropFile : public ::testing::TestWithParam<drop_file_case> {};

// Whatever door.sav is, the run happens on the local console: the splash,
// the menu, and a normal end. A line waits on every port, so that a port
// taken from a broken drop file would show in what it was sent.
TEST_P(BadDropFile, RunsOnTheLocalConsole) {
    const drop_file_case& c = GetParam();
    sim::program_setup setup = editor_run();
    for (int com = 1; com <= 4; ++com) {
        setup.attach(com);
    }
    if (c.contents == nullptr) {
        setup.files.push_back({"door.sav/inside", "COM1:\r\n2400\r\n"});
    } else {
        setup.files.push_back({"door.sav", std::string(c.contents, c.length)});
    }
    setup.press_at(seconds(1), " ");
    setup.press_at(seconds(2), "x");
    setup.press_at(seconds(3), "y");
    const sim::program_run run = sim::run_program(setup);
    expect_clean_end(run);
    support::Screen screen;
    const std::size_t menu = run.console.find(MENU_LEGEND_24);
    ASSERT_NE(menu, std::string::npos) << run.console;
    screen.feed(run.console.substr(0, menu + sizeof MENU_LEGEND_24 - 1));
    EXPECT_EQ(screen.row(1), "C:\\WC30\\DISP\\DOORS.BBS") << screen.text();
    EXPECT_EQ(screen.row(24), MENU_LEGEND_24) << screen.text();
    EXPECT_NE(run.console.find(NORMAL_END), std::string::npos);
    for (int com = 1; com <= 4; ++com) {
        EXPECT_EQ(run.sent[com], "") << "COM" << com;
    }
}

// Binary: NULs, Ctrl-Z, bytes above 127, a "COM1:" that is not at the start
// of its line, and a line far longer than any field.
const char BINARY_DROP_FILE[] = "\x00\x01\xff\xfe COM1:\x1a\r\n\x80\x81\x82"
                                "2400\n";
const std::string LONG_LINES = std::string(5000, '\xdb') + "\n" + std::string(300, '9') + "\n";

INSTANTIATE_TEST_SUITE_P(
    DropFiles, BadDropFile,
    ::testing::Values(drop_file_case{"directory", nullptr, 0}, drop_file_case{"empty", "", 0},
                      drop_file_case{"binary", BINARY_DROP_FILE, sizeof BINARY_DROP_FILE - 1},
                      drop_file_case{"long_lines", LONG_LINES.c_str(), LONG_LINES.size()}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- the caller's line ----

// A caller on COM1 at 19200 bit/s, in text entry from second 2 on.
sim::program_setup caller_in_text_entry(bool paced) {
    sim::program_setup setup = editor_run();
    setup.door_sav = "COM1:\r\n19200\r\n";
    setup.attach(1, true, paced);
    setup.line_at(1, seconds(1), " ");
    setup.files.push_back({SAVED_NAME, "old\r\n"});
    // Enter turns the end marker of the empty document into a line, and
    // Ctrl-E goes up onto it.
    setup.line_at(1, seconds(2), "m\r\x05");
    return setup;
}

// After whatever came before: back to the menu, save, and leave.
void save_and_leave(sim::program_setup& setup, host::nanoseconds from) {
    setup.line_at(1, from, "\x11");
    setup.line_at(1, from + seconds(1), "s");
    setup.line_at(1, from + seconds(2), "y");
    setup.line_at(1, from + seconds(3), "x");
    setup.line_at(1, from + seconds(4), "y");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the file does not end with a line end";
    return lines;
}

// 2048 bytes at once are one more than the receive ring holds unread; what
// the ring keeps is typed, the line never grows past what typing allows,
// and the keys after the burst still work.
TEST(LineFaults, BurstOfTwoKilobytesInTextEntry) {
    for (bool paced : {true, false}) {
        SCOPED_TRACE(paced ? "paced at 19200 bit/s" : "as fast as the host goes");
        sim::program_setup setup = caller_in_text_entry(paced);
        std::string burst;
        for (int i = 0; i < 2048; ++i) {
            burst += static_cast<char>('a' + i % 26);
        }
        setup.line_at(1, seconds(3), burst);
        // Typing echoes more than the line brings in: give the redraws time.
        save_and_leave(setup, seconds(60));
        const sim::program_run run = sim::run_program(setup);
        expect_clean_end(run);
        const std::vector<std::string> lines = lines_of(run.file(SAVED_NAME));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_GE(lines[0].size(), 1u);
        EXPECT_LE(lines[0].size(), 255u);
        EXPECT_EQ(lines[0].find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
        EXPECT_NE(run.sent[1].find(NORMAL_END), std::string::npos);
    }
}

// A megabyte of random bytes at the main menu, as fast as the host moves
// them: everything but the command letters, so that cursor keys, escape
// sequences, extended keys and control bytes of every kind go through the
// driver, the ring (filling it again and again) and the key translation.
// Afterwards the document, the screen and the keys are as they should be.
TEST(LineFaults, MegabyteOfNoiseAtTheMenu) {
    sim::program_setup setup = editor_run();
    setup.door_sav = "COM1:\r\n19200\r\n";
    setup.files.push_back({SAVED_NAME, "first\r\nsecond\r\n"});
    setup.attach(1, true, false);
    setup.line_at(1, seconds(1), " ");
    setup.line_at(1, seconds(2), "l");
    setup.line_at(1, seconds(3), "y");
    std::mt19937 random(20240601);
    std::string noise;
    while (noise.size() < 1024 * 1024) {
        const char byte = static_cast<char>(random());
        const unsigned char as_unsigned = static_cast<unsigned char>(byte);
        if (!((as_unsigned | 0x20) >= 'a' && (as_unsigned | 0x20) <= 'z')) {
            noise += byte;
        }
    }
    setup.line_at(1, seconds(4), noise);
    // Every byte of it is taken (a full ring holds the line), and an ESC in
    // it takes the bytes behind it for as long as they keep coming, each
    // as soon as it is there: it has passed within seconds. Then, well
    // inside the inactivity limit, the cursor goes back to the top left,
    // the window is refreshed, and the exit.
    setup.line_at(1, seconds(60), std::string(60, '\x05') + std::string(300, '\x01'));
    setup.line_at(1, seconds(61), "r");
    setup.line_at(1, seconds(62), "x");
    setup.line_at(1, seconds(63), "y");
    const sim::program_run run = sim::run_program(setup);
    expect_clean_end(run);
    EXPECT_EQ(run.file(SAVED_NAME), "first\r\nsecond\r\n");

    const std::string& sent = run.sent[1];
    const std::size_t question = sent.rfind(CONTINUE_QUESTION);
    ASSERT_NE(question, std::string::npos);
    support::Screen screen;
    screen.feed(sent.substr(0, question));
    EXPECT_EQ(screen.row(3), "first") << screen.text();
    EXPECT_EQ(screen.row(4), "second") << screen.text();
    EXPECT_EQ(screen.row(5), "{eof}") << screen.text();
    EXPECT_NE(sent.find(NORMAL_END), std::string::npos);
}

// ---- a save killed half-way ----

// A door killed while it rewrote a file in place (the file has a second
// name) leaves the file part old, part new, and a journal in its node
// directory. The door's next start there puts the old text back.
TEST(KilledSave, TheNextStartPutsTheOldTextBack) {
    char scratch_template[] = "/tmp/ornavel-killed-XXXXXX";
    ASSERT_NE(mkdtemp(scratch_template), nullptr);
    const std::string scratch = scratch_template, drive = scratch + "/drive", node = scratch + "/node";
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(node);
    const std::string old_text = sim::as_saved(sim::numbered_lines('o', 30));
    const std::string new_text = sim::numbered_lines('n', 50);
    std::ofstream(drive + "/DOORS.BBS", std::ios::binary) << old_text;
    ASSERT_EQ(link((drive + "/DOORS.BBS").c_str(), (drive + "/SAME.BBS").c_str()), 0);

    pid_t door = fork();
    if (door == 0) {
        host::machine_options options;
        options.simulated_time = true;
        host::install_machine(std::make_unique<host::Machine>(options));
        setenv("ORNAVEL_DRIVE_D", drive.c_str(), 1);
        int writes = 0;
        // The journal, the file's new tail, then killed before its head.
        host::file_calls::set_fault_plan([&](host::file_calls::call which) {
            if (which == host::file_calls::call::write && ++writes == 3) {
                raise(SIGKILL);
            }
            return 0;
        });
        int handle = chdir(node.c_str()) == 0 ? text_open_write("D:\\DOORS.BBS") : -1;
        text_write(handle, new_text.data(), new_text.size());
        text_close(handle);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(door, &status, 0), door);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string mixture = sim::file_bytes(drive + "/DOORS.BBS");
    ASSERT_NE(mixture, old_text);
    ASSERT_NE(mixture, sim::as_saved(new_text));
    const auto journal = std::filesystem::directory_iterator(node)->path();

    sim::program_setup setup = editor_run();
    setup.files.push_back({journal.filename(), sim::file_bytes(journal)});
    setup.environment.push_back({"ORNAVEL_DRIVE_D", drive});
    setup.press_at(seconds(1), " ");
    setup.press_at(seconds(2), "X");
    setup.press_at(seconds(3), "Y");
    const sim::program_run run = sim::run_program(setup);
    expect_clean_end(run);
    EXPECT_EQ(sim::file_bytes(drive + "/SAME.BBS"), old_text);
    EXPECT_EQ(run.file(journal.filename().string()), "") << "the journal is gone";
    std::filesystem::remove_all(scratch);
}

}  // namespace
