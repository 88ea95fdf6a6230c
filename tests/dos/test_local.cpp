// The program on the local console under DOSBox: no drop file, so every
// screen goes to the PC's own display. ORNKEYS.EXE is the program built
// with its keys read from KEYS.IN; it writes each screen it waits on, as
// video memory holds it, to SCREENnn.BIN.
#include <fstream>
#include <string>

#include "tests/dos/dos_test.h"
#include "tests/dos/video_page.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen_texts;

std::string sample_display_file() {
    std::ifstream in(std::string(ORNAVEL_SOURCE_DIR) + "/examples/node/WC30/DISP/DOORS.BBS",
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DosProgramLocal, WithoutDropFileEveryScreenIsOnTheDisplay) {
    SKIP_WITHOUT_DOSBOX();
    dos::DosboxRun run;
    run.install("ORNKEYS.EXE");
    run.install("DOSCHECK.EXE");
    run.write_file("WC30/DISP/DOORS.BBS", sample_display_file());
    // Any key leaves the splash; "l", "y" load; Down and Right as the BIOS
    // gives them (0 and the scan code); "c" previews, any key returns;
    // "x" asks, "n" stays; "x" asks, "y" leaves.
    const std::string down("\0\x50", 2), right("\0\x4d", 2);
    run.write_file("KEYS.IN", " ly" + down + right + "c xnxy");
    run.start({"@echo off", "ORNKEYS", "DOSCHECK SCREEN FINAL.BIN", "IF ERRORLEVEL 1 GOTO BAD",
               "echo ended > STATUS.TXT", ":BAD"});
    ASSERT_TRUE(run.wait_for_exit()) << run.log();

    dos::VideoPage splash(run.read_file("SCREEN00.BIN"));
    ASSERT_TRUE(splash.valid()) << run.log();
    EXPECT_EQ(splash.row(6), std::string(24, ' ') + SPLASH_TITLE) << splash.text();
    EXPECT_EQ(splash.row(15), std::string(27, ' ') + SPLASH_PROMPT);
    EXPECT_EQ(splash.row(1), "") << "the start-up lines were cleared";

    dos::VideoPage menu(run.read_file("SCREEN01.BIN"));
    EXPECT_EQ(menu.row(1), "C:\\WC30\\DISP\\DOORS.BBS") << menu.text();
    EXPECT_EQ(menu.row(3), "{eof}");
    EXPECT_EQ(menu.row(23), MENU_LEGEND_23);
    EXPECT_EQ(menu.row(24), MENU_LEGEND_24);
    EXPECT_EQ(menu.cursor_row(), 3);
    EXPECT_EQ(menu.cursor_col(), 1);

    dos::VideoPage loaded(run.read_file("SCREEN03.BIN"));
    EXPECT_EQ(loaded.row(3), "@0F@@CLS@") << loaded.text();
    EXPECT_EQ(loaded.row(17), "@4F@ Notice @07@ Doors close for maintenance at 04:00 every morning.");

    dos::VideoPage moved_down(run.read_file("SCREEN04.BIN"));
    EXPECT_EQ(moved_down.cursor_row(), 4);
    EXPECT_EQ(moved_down.cursor_col(), 1);
    dos::VideoPage moved_right(run.read_file("SCREEN05.BIN"));
    EXPECT_EQ(moved_right.cursor_row(), 4);
    EXPECT_EQ(moved_right.cursor_col(), 2);

    // The display's own attributes: the console turned the colour codes'
    // sequences into colours, and blink into attribute bit 7.
    dos::VideoPage preview(run.read_file("SCREEN06.BIN"));
    EXPECT_EQ(preview.row(3), "\xba  The Door Room - pick a game,") << preview.text();
    EXPECT_EQ(preview.attribute(2, 1), 0x1F);   // @1F@ white on blue
    EXPECT_EQ(preview.attribute(15, 2), 0x4F);  // @4F@ white on red
    EXPECT_EQ(preview.attribute(16, 3), 0x8E);  // @8E@ blinking yellow on black

    dos::VideoPage back(run.read_file("SCREEN07.BIN"));
    EXPECT_EQ(back.row(1), "C:\\WC30\\DISP\\DOORS.BBS") << back.text();
    EXPECT_EQ(back.row(17), loaded.row(17));

    dos::VideoPage question(run.read_file("SCREEN08.BIN"));
    EXPECT_EQ(question.row(23), LOSE_EDITS_WARNING) << question.text();
    EXPECT_EQ(question.row(24), CONTINUE_QUESTION);

    dos::VideoPage after_no(run.read_file("SCREEN09.BIN"));
    EXPECT_EQ(after_no.row(23), menu.row(23)) << after_no.text();
    EXPECT_EQ(after_no.row(24), menu.row(24));

    dos::VideoPage closing(run.read_file("FINAL.BIN"));
    EXPECT_EQ(closing.row(1), NORMAL_END) << closing.text();
    EXPECT_EQ(run.read_file("STATUS.TXT"), "ended\r\n") << "the exit status was not 0";
}

}  // namespace
