// The field editor on row 24 and the Drive, Path and FileName commands
// built on it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "tests/editor/test_editing_fixture.h"
#include "tests/support/case_name.h"

namespace {

using editing::EditingTest;

// Fills the field exactly, so one more character tests its limit. It must stand above the case
// tables that copy it, as these objects are initialised in order of definition.
const std::string FULL = "ABCDEFGHIJKLMNOPQRSTUVWX";  // 24 characters
const std::string ESC_BYTE = "\x1b";

// Schedules keys, snapshot and Enter first, then runs the field editor through them. Tests read
// two screens: the one from before Enter kept here, and shown(), fed with everything sent.
class FieldTest : public EditingTest {
protected:
    // Edits `initial` with `keys` and Enter (one second later). Returns the
    // screen as it stood before Enter.
    support::Screen& edit(const std::string& initial, const std::string& keys) {
        std::strcpy(temp_string10, initial.c_str());
        // Lies beyond column 25, the furthest the field cursor gets in the cases, so FieldCases
        // can tell that the old value was put back.
        cursor_x = 42;
        pc.press(keys);
        std::string before_enter;
        // Half a second falls between the keys, pressed now, and Enter at one second; a picture
        // taken after Enter would show the menu legend on row 23 instead of the field's.
        snapshot_at(pc.now() + host::milliseconds(500), before_enter);
        pc.press_at(pc.now() + host::seconds(1), "\r");
        run([] { edit_path_file(); });
        look_.feed(before_enter);
        return look_;
    }

private:
    // One screen for the whole test: a second edit() feeds the same object, so a reference
    // returned earlier then shows the newer picture.
    support::Screen look_;
};

// `insert` is the insert_flag to start with, 1 for insert and 0 for overwrite; `cursor_col` counts
// from 1 and reaches 25, one place behind a full field.
struct field_case {
    const char* name;
    std::string initial;
    std::string keys;
    int insert;
    std::string text_after;
    int cursor_col;  // where the field's cursor stood before Enter
    friend void PrintTo(const field_case& c, std::ostream* out) { *out << c.name; }
};

// Local extended keys begin with a NUL, so strings holding them need an explicit length. In
// CtrlHRemovesTheCharacterBefore two \x04 move from column 1 to 3, then \x08 removes the B and
// steps back to 2, leaving AC.
const field_case FIELD_CASES[] = {
    {"LettersAreUpperCasedOtherCharactersKept", "", "abc\\:.9 z", 1, "ABC\\:.9 Z", 10},
    {"EnterAtOnceChangesNothing", "C:\\", "", 1, "C:\\", 1},
    {"CtrlHInColumnOneDoesNothing", "AB", "\x08", 1, "AB", 1},
    {"DelBehindTheEndDoesNothing", "AB", "\x04\x04\x7f", 1, "AB", 3},
    {"CtrlHRemovesTheCharacterBefore", "ABC", "\x04\x04\x08", 1, "AC", 2},
    {"DelRemovesTheCharacterUnder", "ABC", "\x04\x7f", 1, "AC", 2},
    {"LocalDeleteRemovesTheCharacterUnder", "ABC", std::string("\0S", 2), 1, "BC", 1},
    {"RightStopsBehindTheLastCharacter", "AB", "\x04\x04\x04x", 1, "ABX", 4},
    {"LocalRightStopsBehindTheLastCharacter", "AB", std::string("\0M\0M\0Mx", 7), 1, "ABX", 4},
    {"LeftStopsInColumnOne", "AB", "\x01x", 1, "XAB", 2},
    {"LocalLeftStopsInColumnOne", "AB", std::string("\0Kx", 3), 1, "XAB", 2},
    {"InsertIntoAFullFieldDropsItsLastCharacter", FULL, "z", 1, "Z" + FULL.substr(0, 23), 2},
    {"InsertBehindAFullFieldIsIgnored", FULL, std::string(24, '\x04') + "z", 1, FULL, 25},
    {"OverwriteReplaces", "ABC", "x", 0, "XBC", 2},
    {"OverwriteAppendsUpToTwentyFour", "", std::string(25, 'q'), 0, std::string(24, 'Q'), 25},
    {"CtrlITurnsInsertIntoOverwrite", "ABC", "\tx", 1, "XBC", 2},
    {"KeysWithoutAMeaningHereAreIgnored", "AB", std::string("\0H\0P\0;\x05\x18\x11\x02\x80\xff", 12) + "x", 1,
     "XAB", 2},
};

class FieldCases : public FieldTest, public ::testing::WithParamInterface<field_case> {};

TEST_P(FieldCases, EditTheFieldAndKeepRowTwentyFourInStep) {
    const field_case& c = GetParam();
    insert_flag = c.insert;
    support::Screen& before_enter = edit(c.initial, c.keys);
    EXPECT_EQ(std::string(temp_string10), c.text_after);
    EXPECT_EQ(before_enter.row(24), c.text_after);
    EXPECT_EQ(before_enter.cursor(), (support::Screen::Position{24, c.cursor_col}));
    EXPECT_EQ(cursor_x, 42) << "the document's cursor column is given back";
    EXPECT_EQ(shown().row(23).substr(0, 12), " (M)enu off ") << "the menu legend is back";
    EXPECT_EQ(shown().row(22), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldCases, ::testing::ValuesIn(FIELD_CASES), support::case_name());

TEST_F(FieldTest, RowTwentyThreeShowsTheModeAndCtrlIRedrawsIt) {
    insert_flag = 1;
    support::Screen& start = edit("AB", "");
    EXPECT_EQ(start.row(23), " (Ctrl I) Ins/Ovr");
    EXPECT_TRUE(start.cell(23, 11).blink);
    EXPECT_FALSE(start.cell(23, 15).blink);

    insert_flag = 1;
    support::Screen& toggled = edit("AB", "\t");
    EXPECT_EQ(insert_flag, 0) << "the mode chosen stays for text entry and the next edit";
    EXPECT_EQ(toggled.row(23), " (Ctrl I) Ins/Ovr");
    EXPECT_FALSE(toggled.cell(23, 11).blink);
    EXPECT_TRUE(toggled.cell(23, 15).blink);
    EXPECT_EQ(toggled.cursor(), (support::Screen::Position{24, 1}));
}

// `local_first` places the field cursor from the local keyboard, `burst` is what the caller's line
// then brings, and the place of a later x in `text_after` shows where the cursor ended.
struct remote_field_case {
    const char* name;
    std::string local_first;
    std::string burst;
    std::string text_after;
    friend void PrintTo(const remote_field_case& c, std::ostream* out) { *out << c.name; }
};

class RemoteFieldKeys : public FieldTest, public ::testing::WithParamInterface<remote_field_case> {};

TEST_P(RemoteFieldKeys, MoveTheFieldCursor) {
    const remote_field_case& c = GetParam();
    connect_caller("2400");
    std::strcpy(temp_string10, "AB");
    pc.press_at(pc.now() + host::milliseconds(10), c.local_first);
    pc.arrive_at(1, pc.now() + host::milliseconds(100), c.burst);
    // Comes 400 ms after the burst, as a key of its own. It has to be inserted: overwriting at
    // column 2 of AB would give AX, not AXB.
    pc.arrive_at(1, pc.now() + host::milliseconds(500), "x");
    pc.arrive_at(1, pc.now() + host::seconds(1), "\r");
    run([] { edit_path_file(); });
    EXPECT_EQ(std::string(temp_string10), c.text_after);
}

// In the case with Up, two \x04 put the cursor in column 3, ESC [ A is skipped, and the D behind
// it goes left to column 2, so x gives AXB. With Down, a B not used up would show in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteFieldKeys,
    ::testing::Values(remote_field_case{"RightStopsBehindTheEnd", "",
                                        ESC_BYTE + "[C" + ESC_BYTE + "[C" + ESC_BYTE + "[C", "ABX"},
                      remote_field_case{"LeftStopsInColumnOne", "", ESC_BYTE + "[D", "XAB"},
                      remote_field_case{"UpIsSkippedButALetterDBehindItMovesLeft", "\x04\x04",
                                        ESC_BYTE + "[AD", "AXB"},
                      remote_field_case{"DownIsSkippedAndUsedUp", "\x04", ESC_BYTE + "[B", "AXB"}),
    support::case_name());

// ---- the Drive, Path and FileName commands -----------------------------------

// Clears the field (whose cursor starts in column 1), types `text`, Enter.
std::string replace_field_with(const std::string& text) {
    // Each DEL removes the character under the cursor in column 1. Thirty are more than the 24 a
    // field holds, and those left over do nothing in an empty field.
    return std::string(30, '\x7f') + text + "\r";
}

struct part_case {
    const char* name;
    void (*command)();
    std::string typed;
    std::string drive_after, path_after, file_after;
    friend void PrintTo(const part_case& c, std::ostream* out) { *out << c.name; }
};

// clang-format off
const part_case PART_CASES[] = {
    {"DriveLetterIsCompleted", change_drive, "d", "D:\\", "WC30\\DISP\\", "DOORS.BBS"},
    {"DriveWithColonIsCompleted", change_drive, "e:", "E:\\", "WC30\\DISP\\", "DOORS.BBS"},
    {"DriveInFullIsTaken", change_drive, "f:\\", "F:\\", "WC30\\DISP\\", "DOORS.BBS"},
    {"EmptyDriveKeepsTheOldOne", change_drive, "", "C:\\", "WC30\\DISP\\", "DOORS.BBS"},
    {"DriveThatIsNoLetterKeepsTheOldOne", change_drive, "1", "C:\\", "WC30\\DISP\\", "DOORS.BBS"},
    {"DriveWithMoreBehindItKeepsTheOldOne", change_drive, "de", "C:\\", "WC30\\DISP\\", "DOORS.BBS"},
    {"PathGetsItsTrailingBackslash", change_path, "bbs\\text", "C:\\", "BBS\\TEXT\\", "DOORS.BBS"},
    {"PathWithItsBackslashIsTaken", change_path, "text\\", "C:\\", "TEXT\\", "DOORS.BBS"},
    {"PathFromTheRootLosesItsLeadingBackslash", change_path, "\\text", "C:\\", "TEXT\\", "DOORS.BBS"},
    {"EmptyPathIsTheDrivesRoot", change_path, "", "C:\\", "", "DOORS.BBS"},
    {"FullPathWithoutRoomForItsBackslashKeepsTheOldOne", change_path, FULL, "C:\\", "WC30\\DISP\\",
     "DOORS.BBS"},
    {"FullPathEndingInABackslashIsTaken", change_path, FULL.substr(0, 23) + "\\", "C:\\", FULL.substr(0, 23) + "\\",
     "DOORS.BBS"},
    {"FileNameIsTaken", change_file, "news.bbs", "C:\\", "WC30\\DISP\\", "NEWS.BBS"},
    {"FullFileNameIsTaken", change_file, FULL, "C:\\", "WC30\\DISP\\", FULL},
    {"EmptyFileNameKeepsTheOldOne", change_file, "", "C:\\", "WC30\\DISP\\", "DOORS.BBS"},
};
// clang-format on

class PartCommands : public FieldTest, public ::testing::WithParamInterface<part_case> {};

// A path gets its backslash only if 24 characters are enough: FULL would need a 25th and is
// refused, while 23 letters with a typed backslash are taken.
TEST_P(PartCommands, TakeTheEditedTextWithinCapacityAndShowItOnTheHeaderRow) {
    const part_case& c = GetParam();
    pc.press(replace_field_with(c.typed));
    run(c.command);
    EXPECT_EQ(std::string(drive), c.drive_after);
    EXPECT_EQ(std::string(path), c.path_after);
    EXPECT_EQ(std::string(file), c.file_after);
    EXPECT_EQ(shown().row(1), c.drive_after + c.path_after + c.file_after);
    EXPECT_EQ(shown().row(22), "") << "the prompt is gone";
}

INSTANTIATE_TEST_SUITE_P(Cases, PartCommands, ::testing::ValuesIn(PART_CASES), support::case_name());

TEST_F(FieldTest, EachCommandStartsTheFieldFromThePartAndNamesItOnRowTwentyTwo) {
    struct prompt_case {
        void (*command)();
        std::string value;
        std::string prompt;
    };
    const prompt_case cases[] = {{change_drive, "C:\\", " Edit the drive letter and press Enter"},
                                 {change_path, "WC30\\DISP\\", " Edit the path and press Enter"},
                                 {change_file, "DOORS.BBS", " Edit the file name and press Enter"}};
    for (const prompt_case& c : cases) {
        std::string during;
        snapshot_at(pc.now() + host::milliseconds(500), during);
        // Enter is the only key, so each command must leave its part as it was; the check after
        // the loop covers all three.
        pc.press_at(pc.now() + host::seconds(1), "\r");
        run(c.command);
        support::Screen screen;
        screen.feed(during);
        EXPECT_EQ(screen.row(22), c.prompt);
        EXPECT_EQ(screen.row(24), c.value);
    }
    EXPECT_EQ(std::string(drive) + path + file, "C:\\WC30\\DISP\\DOORS.BBS")
        << "Enter at once changes nothing";
}

// A sysop points the editor at another display file, loads it, changes it
// and saves it, all from the main menu.
TEST_F(FieldTest, ChangeDrivePathAndFileThenLoadAndSave) {
    const std::string other_drive = pc.dir() + "/other";
    pc.write_file("other/NEWS/TODAY.BBS", "first\r\nsecond\r\n");
    const char* old_drive_d = std::getenv("ORNAVEL_DRIVE_D");
    // Copied because setenv may invalidate the text getenv points to; old_drive_d is later used
    // only to tell whether the variable was set.
    const std::string saved_drive_d = old_drive_d ? old_drive_d : "";
    setenv("ORNAVEL_DRIVE_D", other_drive.c_str(), 1);

    // The d, p and f commands each get a cleared and retyped field, ly loads and confirms, m
    // enters text entry, where > goes in before the first line, \x11 returns to the menu, sy
    // saves, and xy leaves.
    pc.press("d" + replace_field_with("d") + "p" + replace_field_with("news") + "f" +
             replace_field_with("today.bbs") + "ly" + "m>\x11" + "sy" + "xy");
    run([] { main_menu(); });

    // The environment belongs to the whole process, so later tests would see a drive left here. A
    // variable that was not set is removed, since an empty value still counts as set.
    if (old_drive_d) {
        setenv("ORNAVEL_DRIVE_D", saved_drive_d.c_str(), 1);
    } else {
        unsetenv("ORNAVEL_DRIVE_D");
    }
    EXPECT_EQ(std::string(drive) + path + file, "D:\\NEWS\\TODAY.BBS");
    EXPECT_EQ(pc.read_file("other/NEWS/TODAY.BBS"), ">first\r\nsecond\r\n");
    EXPECT_EQ(shown().row(1), "D:\\NEWS\\TODAY.BBS");
}

}  // namespace
