// ORNAVEL.EXE under DOSBox with a caller on COM1: door.sav names COM1 at
// 9600 bit/s, DOSBox dials the test's listener once the BBS (DOSCHECK
// DIAL) has raised DTR, and the test plays the caller's terminal. Each
// step sends keys and waits for the bytes that end the program's answer;
// the caller's screen is the screen helper fed with everything received.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/dos/dos_test.h"
#include "tests/dos/video_page.h"
#include "tests/support/case_name.h"
#include "tests/support/screen.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen_texts;

std::string sample_display_file() {
    std::ifstream in(std::string(ORNAVEL_SOURCE_DIR) + "/examples/node/WC30/DISP/DOORS.BBS",
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a DOS text file, line ends dropped.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string trimmed(std::string text) {
    return text.erase(text.find_last_not_of(' ') + 1);
}

std::string register_of(const std::string& report, const std::string& name) {
    std::size_t at = report.find(name + " ");
    return at == std::string::npos ? "" : report.substr(at + name.size() + 1, 8);
}

struct drop_file {
    const char* name;
    const char* contents;
};

class DosRemote : public ::testing::Test {
protected:
    // What the BBS writes for the door.
    virtual drop_file bbs_drop_file() const { return {"DOOR.SAV", "COM1:\r\n9600\r\n"}; }

    void SetUp() override {
        SKIP_WITHOUT_DOSBOX();
        run_.install("ORNAVEL.EXE");
        run_.install("DOSCHECK.EXE");
        const drop_file written = bbs_drop_file();
        run_.write_file(written.name, written.contents);
        sample_ = sample_display_file();
        ASSERT_FALSE(sample_.empty());
        run_.write_file("WC30/DISP/DOORS.BBS", sample_);
        run_.start({"@echo off", "DOSCHECK BREAK", "DOSCHECK PORT BEFORE.TXT", "DOSCHECK DIAL", "ORNAVEL",
                    "DOSCHECK PORT AFTER.TXT", "DOSCHECK SCREEN LOCAL.BIN"},
                   dos::Serial::wired);
        caller_.emplace(run_.accept_caller());
        caller_->send("!");  // DOSCHECK DIAL ends on it: the line is connected
    }

    // Sends `keys` and waits until `until` has arrived in the answer.
    ::testing::AssertionResult step(const std::string& keys, const std::string& until) {
        std::size_t from = caller_->received().size();
        caller_->send(keys);
        if (caller_->read_until(until, from)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "after " << ::testing::PrintToString(keys) << " no " << ::testing::PrintToString(until)
               << "; the answer was " << ::testing::PrintToString(caller_->received().substr(from));
    }

    // The caller's screen after everything received so far.
    void look(support::Screen& screen) { screen.feed(caller_->received()); }

    void leave() {
        ASSERT_TRUE(step("x", CONTINUE_QUESTION));
        ASSERT_TRUE(step("y", NORMAL_END));
        ASSERT_TRUE(run_.wait_for_exit()) << run_.log();
    }

    dos::DosboxRun run_;
    std::optional<dos::Caller> caller_;
    std::string sample_;
};

TEST_F(DosRemote, SplashMenuAndExitLeaveTheLineUpAndThePortAsTheBbsHadIt) {
    ASSERT_TRUE(caller_->read_until(SPLASH_PROMPT)) << run_.log();
    EXPECT_EQ(caller_->received(),
              "\x1b[0m\x1b[2J\x1b[6;25HOrnavel Door, Release 1.0\x1b[15;28HPress any key to continue");

    ASSERT_TRUE(step(" ", "\x1b[22;1H\x1b[K\x1b[3;1H"));
    support::Screen menu;
    look(menu);
    EXPECT_EQ(menu.row(1), "C:\\WC30\\DISP\\DOORS.BBS") << menu.text();
    EXPECT_EQ(menu.row(3), "{eof}");
    EXPECT_EQ(menu.row(23), MENU_LEGEND_23);
    EXPECT_EQ(menu.row(24), MENU_LEGEND_24);
    EXPECT_EQ(menu.row(6), "") << "the splash was not cleared";
    EXPECT_EQ(menu.cursor(), (support::Screen::Position{3, 1}));

    std::size_t closing_from = caller_->received().size();
    leave();
    EXPECT_EQ(caller_->received().substr(closing_from),
              std::string(
                  "\x1b[23;1H\x1b[KWarning! Any editing done will be lost!\x1b[24;1H\x1b[KContinue? (Y/N)"
                  "\x1b[2J\x1b[H") +
                  NORMAL_END);

    // DTR stays on for the BBS, RTS and OUT2 are off, both COM IRQs are
    // masked, the vector is the one the program found and so is BREAK.
    std::string before = run_.read_file("BEFORE.TXT"), after = run_.read_file("AFTER.TXT");
    EXPECT_EQ(register_of(before, "BREAK"), "00000001") << before;
    EXPECT_EQ(register_of(after, "BREAK"), "00000001") << after;
    EXPECT_EQ(register_of(after, "MCR"), "00000001") << after;
    EXPECT_EQ(std::stoul(register_of(after, "IMR"), nullptr, 16) & 0x18, 0x18u) << after;
    EXPECT_EQ(register_of(after, "VECTOR"), register_of(before, "VECTOR"));
    EXPECT_FALSE(register_of(before, "VECTOR").empty()) << before;

    // The local screen showed only the start-up lines.
    dos::VideoPage local(run_.read_file("LOCAL.BIN"));
    EXPECT_EQ(local.row(1), DROP_FILE_READ) << local.text();
    EXPECT_EQ(local.text().find("Ornavel Door"), std::string::npos) << local.text();
}

TEST_F(DosRemote, LoadTypeWithRemoteCursorKeysPreviewInColourAndSave) {
    ASSERT_TRUE(caller_->read_until(SPLASH_PROMPT)) << run_.log();
    ASSERT_TRUE(step(" ", "\x1b[22;1H\x1b[K\x1b[3;1H"));

    ASSERT_TRUE(step("l", CONTINUE_QUESTION));
    ASSERT_TRUE(step("y", "\x1b[22;1H\x1b[K\x1b[3;1H"));
    support::Screen loaded;
    look(loaded);
    std::vector<std::string> lines = lines_of(sample_);
    ASSERT_EQ(lines.size(), 20u);
    for (int row = 3; row <= 21; ++row)
        EXPECT_EQ(loaded.row(row), trimmed(lines[row - 3].substr(0, 80))) << "row " << row;
    EXPECT_EQ(loaded.row(24), MENU_LEGEND_24);

    // Text entry: down five lines and right four, each as the caller's
    // terminal sends a cursor key, then three letters typed in insert mode.
    ASSERT_TRUE(step("m", "\x1b[3;1H"));
    for (int row = 4; row <= 8; ++row)
        ASSERT_TRUE(step("\x1b[B", "\x1b[" + std::to_string(row) + ";1H"));
    for (int col = 2; col <= 5; ++col)
        ASSERT_TRUE(step("\x1b[C", "\x1b[8;" + std::to_string(col) + "H"));
    ASSERT_TRUE(step("X", "\x1b[8;6H"));
    ASSERT_TRUE(step("Y", "\x1b[8;7H"));
    ASSERT_TRUE(step("Z", "\x1b[8;8H"));
    ASSERT_TRUE(step("\x11", "\x1b[22;1H\x1b[K\x1b[8;8H"));  // Ctrl-Q: back to the menu
    support::Screen typed;
    look(typed);
    EXPECT_EQ(typed.row(8),
              "@0E@XYZ  Today is @0F@@DATE@@0E@, the time is @0F@@TIME@@0E@, and you are on nod");
    EXPECT_EQ(typed.row(23), MENU_LEGEND_23);

    // The preview: colour codes become colours, macro keywords vanish.
    ASSERT_TRUE(step("c", "to return to the main menu."));
    support::Screen preview;
    look(preview);
    EXPECT_EQ(preview.row(3), "\xba  The Door Room - pick a game,") << preview.text();
    EXPECT_EQ(preview.row(6), "XYZ  Today is , the time is , and you are on node .");
    struct Colour {
        int row, col;
        char ch;
        int fg, bg;
        bool bold, blink;
    };
    for (const Colour& want : {Colour{2, 1, '\xc9', 7, 4, true, false},  // @1F@ white on blue
                               Colour{3, 4, 'T', 3, 4, true, false},     // @1E@ yellow on blue
                               Colour{15, 2, 'N', 7, 1, true, false},    // @4F@ white on red
                               Colour{16, 3, 'N', 3, 0, true, true}}) {  // @8E@ blinking yellow
        support::Screen::Cell cell = preview.cell(want.row, want.col);
        SCOPED_TRACE(::testing::Message() << "cell " << want.row << "," << want.col);
        EXPECT_EQ(cell.byte, static_cast<unsigned char>(want.ch));
        EXPECT_EQ(cell.fg, want.fg);
        EXPECT_EQ(cell.bg, want.bg);
        EXPECT_EQ(cell.bold, want.bold);
        EXPECT_EQ(cell.blink, want.blink);
    }
    ASSERT_TRUE(step(" ", "\x1b[21;1H\x1b[K\x1b[8;8H"));  // any key: the main screen again
    support::Screen back;
    look(back);
    EXPECT_EQ(back.row(1), "C:\\WC30\\DISP\\DOORS.BBS");
    EXPECT_EQ(back.row(8), typed.row(8));

    ASSERT_TRUE(step("s", CONTINUE_QUESTION));
    ASSERT_TRUE(step("y", "\x1b[22;1H\x1b[K\x1b[8;8H"));
    leave();

    lines[5].insert(4, "XYZ");
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\r\n";
    EXPECT_EQ(run_.read_file("WC30/DISP/DOORS.BBS"), expected);
}

// The drop files BBSes write today, with no door.sav beside them: a
// DOOR32.SYS handing over COM1 as a serial line, and a DOOR.SYS.
struct drop_file_case {
    const char* name;
    drop_file file;
    friend void PrintTo(const drop_file_case& c, std::ostream* out) { *out << c.name; }
};

class DosDropFiles : public DosRemote, public ::testing::WithParamInterface<drop_file_case> {
protected:
    drop_file bbs_drop_file() const override { return GetParam().file; }
};

TEST_P(DosDropFiles, LoadTypeSaveAndLeave) {
    ASSERT_TRUE(caller_->read_until(SPLASH_PROMPT)) << run_.log();
    ASSERT_TRUE(step(" ", "\x1b[22;1H\x1b[K\x1b[3;1H"));
    ASSERT_TRUE(step("l", CONTINUE_QUESTION));
    ASSERT_TRUE(step("y", "\x1b[22;1H\x1b[K\x1b[3;1H"));
    ASSERT_TRUE(step("m", "\x1b[3;1H"));
    ASSERT_TRUE(step("Q", "\x1b[3;2H"));
    ASSERT_TRUE(step("\x11", "\x1b[22;1H\x1b[K\x1b[3;2H"));
    ASSERT_TRUE(step("s", CONTINUE_QUESTION));
    ASSERT_TRUE(step("y", "\x1b[22;1H\x1b[K\x1b[3;2H"));
    leave();

    std::vector<std::string> lines = lines_of(sample_);
    lines[0].insert(0, "Q");
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\r\n";
    EXPECT_EQ(run_.read_file("WC30/DISP/DOORS.BBS"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DosDropFiles,
    ::testing::Values(drop_file_case{"door32",
                                     {"DOOR32.SYS", "1\r\n1\r\n9600\r\nThe BBS\r\n1\r\nAda\r\nada\r\n"
                                                    "100\r\n60\r\n1\r\n1\r\n"}},
                      drop_file_case{"door_sys", {"DOOR.SYS", "COM1:\r\n9600\r\n8\r\n1\r\n"}}),
    support::case_name());

}  // namespace
