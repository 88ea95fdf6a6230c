// The program on the local console under DOSBox: no drop file, so every
// screen goes to the PC's own display. ORNKEYS.EXE is the program built
// with its keys read from KEYS.IN; it writes each screen it waits on, as
// video memory holds it, to SCREENnn.BIN.
#include "tests/dos/dos_test.h"
#include "tests/dos/video_page.h"

namespace {

TEST(DosProgramLocal, WithoutDropFileSplashMenuAndClosingMessageAreOnTheDisplay)
{
    SKIP_WITHOUT_DOSBOX();
    dos::DosboxRun run;
    run.install("ORNKEYS.EXE");
    run.install("DOSCHECK.EXE");
    // Any key leaves the splash; "x" asks, "n" stays; "x" asks, "y" leaves.
    run.write_file("KEYS.IN", " xnxy");
    run.start({"@echo off", "ORNKEYS", "DOSCHECK SCREEN FINAL.BIN", "IF ERRORLEVEL 1 GOTO BAD",
               "echo ended > STATUS.TXT", ":BAD"});
    ASSERT_TRUE(run.wait_for_exit()) << run.log();

    dos::VideoPage splash(run.read_file("SCREEN00.BIN"));
    ASSERT_TRUE(splash.valid()) << run.log();
    EXPECT_EQ(splash.row(6), std::string(24, ' ') + "Ornavel Door, Release 1.0") << splash.text();
    EXPECT_EQ(splash.row(15), std::string(27, ' ') + "Press any key to continue");
    EXPECT_EQ(splash.row(1), "") << "the start-up lines were cleared";

    dos::VideoPage menu(run.read_file("SCREEN01.BIN"));
    EXPECT_EQ(menu.row(1), "C:\\WC30\\DISP\\DOORS.BBS") << menu.text();
    EXPECT_EQ(menu.row(3), "{eof}");
    EXPECT_EQ(menu.row(23), " (M)enu off       (D)rive   (P)ath   (F)ileName (L)oad    (S)ave    e(X)it");
    EXPECT_EQ(menu.row(24), " (R)efresh Screen (N)ewFile (C)olorPreview");
    EXPECT_EQ(menu.cursor_row(), 3);
    EXPECT_EQ(menu.cursor_col(), 1);

    dos::VideoPage question(run.read_file("SCREEN02.BIN"));
    EXPECT_EQ(question.row(23), "Warning! Any editing done will be lost!") << question.text();
    EXPECT_EQ(question.row(24), "Continue? (Y/N)");

    dos::VideoPage after_no(run.read_file("SCREEN03.BIN"));
    EXPECT_EQ(after_no.row(23), menu.row(23)) << after_no.text();
    EXPECT_EQ(after_no.row(24), menu.row(24));

    dos::VideoPage closing(run.read_file("FINAL.BIN"));
    EXPECT_EQ(closing.row(1), "Program terminated normally!!  Thank you for using the Ornavel Door.")
        << closing.text();
    EXPECT_EQ(run.read_file("STATUS.TXT"), "ended\r\n") << "the exit status was not 0";
}

}  // namespace
