// Loading, saving and the new document, with real files on the test's own
// drive C:.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/host/console/console_device.h"
#include "tests/editor/test_window_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen_texts;

using window_fixture::document_lines;
using window_fixture::EditorTest;
using window_fixture::numbered_lines;
using window_fixture::set_document;

// Host form of the name that the door builds from `drive`, `path` and `file`. A test that changes
// one of those globals makes the commands work on some other file than this one.
const char DISPLAY_FILE[] = "WC30/DISP/DOORS.BBS";

// Every line gets `end`, the last one too, so no lines give an empty string while a single empty
// line gives one bare line end.
std::string joined(const std::vector<std::string>& lines, const std::string& end) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line + end;
    }
    return bytes;
}

// The question, the warnings and the progress text use rows 23 and 24 as well, so finding the
// legend there shows that a command put the menu back when it was done.
void expect_menu_legend(support::Screen& shown) {
    EXPECT_EQ(shown.row(22), "");
    EXPECT_EQ(shown.row(23), MENU_LEGEND_23);
    EXPECT_EQ(shown.row(24), MENU_LEGEND_24);
}

// Document line n is held in slot n, and slot 0 lies outside the text. Checking through to the
// last slot catches lines left behind by a longer document.
void expect_end_markers_from(int first_slot) {
    for (int slot = first_slot; slot < DOC_SLOTS; ++slot) {
        EXPECT_STREQ(disp_file[slot].line, "{eof}") << "slot " << slot;
    }
}

// Keys are queued before `run` starts the command, since the command takes its answer from them.
// `load` and `save` queue only the "y" for the question, which suits commands that succeed without
// a warning. Tests that expect a warning or an error need one more key to dismiss it, so they
// script their keys themselves.
class FilesTest : public EditorTest {
protected:
    // Loads `contents` as the display file, answering the question.
    void load(const std::string& contents) {
        pc.write_file(DISPLAY_FILE, contents);
        pc.press("y");
        EXPECT_EQ(run(load_file), std::nullopt);
    }

    void save() {
        pc.press("y");
        EXPECT_EQ(run(save_file), std::nullopt);
    }
};

// ---- loading ----------------------------------------------------------------

struct load_case {
    const char* name;
    std::string contents;
    std::vector<std::string> lines;
    // GoogleTest describes a parameter through this, so a failure shows the case's name instead of
    // its raw bytes.
    friend void PrintTo(const load_case& c, std::ostream* out) { *out << c.name; }
};

class LoadCases : public FilesTest, public ::testing::WithParamInterface<load_case> {};

TEST_P(LoadCases, GivesTheseLines) {
    const load_case& c = GetParam();
    // Most cases load fewer than these 45 lines, so any old line that the load fails to clear
    // turns up in the end marker check below.
    set_document(numbered_lines(45, "old "));
    load(c.contents);
    EXPECT_EQ(document_lines(), c.lines);
    expect_end_markers_from(static_cast<int>(c.lines.size()) + 1);
    // The escape byte after the dots fixes their number: without it, a run of too many dots would
    // match as well. Two lines must give "Loading file..", then ESC.
    EXPECT_NE(pc.output().find("Loading file" + std::string(c.lines.size(), '.') + "\x1b"), std::string::npos)
        << "one dot per line";
    EXPECT_EQ(pc.output().find("Warning. Loaded"), std::string::npos);
    expect_menu_legend(screen());
}

// The longest line that fits one slot; one more character would start a second line.
const std::string LINE_256(256, 'q');

// The expected lines follow from a few rules: a line feed ends a line, returns are dropped, a NUL
// hides the rest of its line, and text beyond 256 characters goes on in the next line. A full line
// followed by its line end adds no empty line. For the block edges, 255 + 1 + 256 bytes put the
// line feed at offset 512, first in the second block, and 250 + 261 put it at offset 511, last in
// the first. The Ctrl-Z literal is cut in two because "\x1ac" would be read as a single escape.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadCases,
    ::testing::Values(
        load_case{"empty_file", "", {}},
        load_case{"fifty_lines", joined(numbered_lines(50), "\r\n"), numbered_lines(50)},
        load_case{"last_line_without_line_end", "one\r\ntwo", {"one", "two"}},
        load_case{"empty_lines_kept", "\r\n\r\nx\r\n\r\n", {"", "", "x", ""}},
        load_case{"bare_line_feeds_and_stray_returns", "a\nb\r\nc\rd\r\n\re\n", {"a", "b", "cd", "e"}},
        load_case{"ctrl_z_ends_the_data",
                  "a\r\nb\x1a"
                  "c\r\nd\r\n",
                  {"a", "b"}},
        load_case{"nul_ends_its_line", std::string("ab\0cd\r\nef\r\n", 10), {"ab", "ef"}},
        load_case{"long_line_split",
                  std::string(300, 'w') + "\r\nnext\r\n",
                  {std::string(256, 'w'), std::string(44, 'w'), "next"}},
        load_case{"exactly_256", LINE_256 + "\r\nnext\r\n", {LINE_256, "next"}},
        load_case{"exactly_256_at_the_end", LINE_256 + "\r\n", {LINE_256}},
        load_case{"exactly_512",
                  std::string(512, 'z') + "\r\n",
                  {std::string(256, 'z'), std::string(256, 'z')}},
        // The text comes in blocks of 512: lines, NULs, returns and line
        // feeds on either side of a block's edge.
        load_case{"nul_then_line_feed_in_the_next_block",
                  std::string("x\0", 2) + std::string(600, 'y') + "\r\nafter\r\n",
                  {"x", "after"}},
        load_case{"line_feed_first_in_a_block",
                  std::string(511, 'q').substr(0, 255) + std::string("\0", 1) + std::string(256, 'r') +
                      "\nafter\n",
                  {std::string(255, 'q'), "after"}},
        load_case{"return_on_a_block_edge",
                  std::string(250, 'a') + std::string(261, '\r') + "\nb\n",
                  {std::string(250, 'a'), "b"}},
        load_case{"nul_line_running_into_ctrl_z",
                  std::string("x\0", 2) + std::string(2000, 'y') + "\x1a\r\nz\r\n",
                  {"x"}},
        load_case{"codes_and_pc_bytes_unchanged",
                  "@1F@Hi \x1b[5m\xb0\xdb\xff@USER@\r\n",
                  {"@1F@Hi \x1b[5m\xb0\xdb\xff@USER@"}}),
    support::case_name());

TEST_F(FilesTest, FiftyFirstLineIsDroppedWithAWarning) {
    set_document({});
    std::string snapshot;
    // The warning stays up until a key comes, so the picture has to be taken between the "y" and
    // the space at second 2. After that the legend covers row 23.
    snapshot_at(host::seconds(1), snapshot);
    pc.write_file(DISPLAY_FILE, joined(numbered_lines(51), "\r\n"));
    pc.press("y");
    pc.press_at(host::seconds(2), " ");
    EXPECT_EQ(run(load_file), std::nullopt);
    EXPECT_EQ(document_lines(), numbered_lines(50));
    // Slot 51 must still hold the marker: the extra line is dropped, not stored behind the
    // fiftieth.
    expect_end_markers_from(51);
    EXPECT_EQ(window_fixture::row_of(snapshot, 23),
              "Warning. Loaded file is > 50 lines long. Saving will truncate file!");
    expect_menu_legend(screen());
}

TEST_F(FilesTest, LongLineAsTheFiftiethLineWarnsOfItsRest) {
    pc.write_file(DISPLAY_FILE, joined(numbered_lines(49), "\r\n") + std::string(300, 'x') + "\r\n");
    std::string snapshot;
    snapshot_at(host::seconds(1), snapshot);
    pc.press("y");
    pc.press_at(host::seconds(2), " ");
    run(load_file);
    EXPECT_EQ(document_lines().size(), 50u);
    EXPECT_EQ(window_fixture::row_of(snapshot, 23).substr(0, 26), "Warning. Loaded file is > ");
}

TEST_F(FilesTest, EndMarkerInTheFileHidesTheLinesBehindIt) {
    load("a\r\n{eof}\r\nb\r\nc\r\n");
    // The reading of the document stops at the first marker, wherever it came from. The file's
    // four lines still fill slots 1 to 4 in order, with the marker in slot 2.
    EXPECT_EQ(document_lines(), (std::vector<std::string>{"a"}));
    EXPECT_STREQ(disp_file[3].line, "b");
    EXPECT_STREQ(disp_file[4].line, "c");
    expect_end_markers_from(5);
    EXPECT_EQ(screen().row(4), "{eof}");
    // Drawing stops at the marker too, so "b" in slot 3 does not appear on the row below it.
    EXPECT_EQ(screen().row(5), "");
}

TEST_F(FilesTest, LoadResetsTheViewAndDrawsTheWindow) {
    set_document(numbered_lines(40));
    file_disp_line = 11;
    file_disp_col = 6;
    cursor_x = 30;
    cursor_y = 12;
    insert_flag = 0;
    // Slot 0 is no part of the document, and a load must leave it as it is. A new document, by
    // contrast, overwrites it.
    std::strcpy(disp_file[0].line, "slot zero");
    load("first\r\nsecond\r\n");
    // Back to the first line and column, with the cursor in column 1 of screen row 3, the row that
    // shows slot 1.
    EXPECT_EQ((std::vector<int>{file_disp_line, file_disp_col, cursor_x, cursor_y}),
              (std::vector<int>{1, 1, 1, 3}));
    // The insert mode is the user's setting, not part of the view, so a load keeps it.
    EXPECT_EQ(insert_flag, 0);
    EXPECT_STREQ(disp_file[0].line, "slot zero");
    EXPECT_EQ(screen().row(3), "first");
    EXPECT_EQ(screen().row(4), "second");
    EXPECT_EQ(screen().row(5), "{eof}");
    expect_menu_legend(screen());
}

// ---- what cannot be opened --------------------------------------------------

struct unopenable_case {
    const char* name;
    const char* drive;
    const char* path;
    const char* file;
    // What follows "Loading file" or "Saving file" on row 24; both commands must end in the same
    // words.
    const char* row_24_after_progress;
    friend void PrintTo(const unopenable_case& c, std::ostream* out) { *out << c.name; }
};

class Unopenable : public FilesTest, public ::testing::WithParamInterface<unopenable_case> {};

TEST_P(Unopenable, LoadAndSaveSayCannotOpenAndChangeNothing) {
    const unopenable_case& c = GetParam();
    std::strcpy(drive, c.drive);
    std::strcpy(path, c.path);
    std::strcpy(file, c.file);
    set_document({"kept"});
    // A successful load would set this to 1, so a 3 afterwards shows that the view was not reset.
    cursor_x = 3;
    std::string snapshot;
    snapshot_at(host::seconds(1), snapshot);
    pc.press("y");
    pc.press_at(host::seconds(2), " ");
    EXPECT_EQ(run(load_file), std::nullopt);
    EXPECT_EQ(window_fixture::row_of(snapshot, 24), std::string("Loading file") + c.row_24_after_progress);
    EXPECT_EQ(document_lines(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(cursor_x, 3);
    expect_menu_legend(screen());

    // The clock runs on from the load, which ended with the key at second 2, so the save's keys
    // and its picture are set for seconds 3 to 5.
    pc.press_at(host::seconds(3), "y");
    snapshot_at(host::seconds(4), snapshot);
    pc.press_at(host::seconds(5), " ");
    EXPECT_EQ(run(save_file), std::nullopt);
    EXPECT_EQ(window_fixture::row_of(snapshot, 24), std::string("Saving file") + c.row_24_after_progress);
    expect_menu_legend(screen());
}

INSTANTIATE_TEST_SUITE_P(
    Files, Unopenable,
    ::testing::Values(unopenable_case{"missing_directory", "C:\\", "NOWHERE\\", "DOORS.BBS",
                                      " Cannot open File"},
                      unopenable_case{"unmapped_drive", "Q:\\", "WC30\\DISP\\", "DOORS.BBS",
                                      "Cannot access drive!   Cannot open File"},
                      // 3 + 24 + 12 characters: more than the 30 the joined name may hold.
                      unopenable_case{"name_too_long", "C:\\", "ABCDEFGHIJKLMNOPQRSTUVW\\", "DOORSXYZ.BBS",
                                      " Cannot open File"}),
    support::case_name());

// The sysop made the file read-only to protect it: the save is refused
// before anything is written, in the words of any refused save.
TEST_F(FilesTest, AReadOnlyFileIsNotSavedOver) {
    pc.write_file(DISPLAY_FILE, "protected\r\n");
    // Without the changed mode the save would be allowed and the test would prove nothing, so a
    // failure here ends it.
    ASSERT_EQ(chmod(pc.path(DISPLAY_FILE).c_str(), 0444), 0);
    set_document({"new text"});
    std::string snapshot;
    snapshot_at(host::seconds(1), snapshot);
    pc.press("y");
    pc.press_at(host::seconds(2), " ");
    EXPECT_EQ(run(save_file), std::nullopt);
    EXPECT_EQ(window_fixture::row_of(snapshot, 24), "Saving file Cannot open File");
    EXPECT_EQ(pc.read_file(DISPLAY_FILE), "protected\r\n");
    expect_menu_legend(screen());
}

TEST_F(FilesTest, MissingFileCannotBeLoaded) {
    set_document({"kept"});
    // The "y" answers the question and the space dismisses the error message.
    pc.press("y ");
    run(load_file);
    EXPECT_EQ(document_lines(), (std::vector<std::string>{"kept"}));
}

// A name cut to 30 characters would be a different file; it must never be
// the one opened.
TEST_F(FilesTest, TooLongANameIsNotCutToAnotherFile) {
    std::strcpy(path, "ABCDEFGHIJKLMNOPQRSTUVW\\");
    std::strcpy(file, "DOORSXYZ.BBS");
    // This is the name cut at 30 characters: "C:\" and the directory take 3 + 24 = 27, which
    // leaves room for just "DOO".
    pc.write_file("ABCDEFGHIJKLMNOPQRSTUVW/DOO", "the wrong file\r\n");
    pc.press("y");
    pc.press_at(host::seconds(1), " ");
    run(load_file);
    EXPECT_EQ(document_lines(), std::vector<std::string>{});
    set_document({"new text"});
    pc.press_at(host::seconds(2), "y");
    pc.press_at(host::seconds(3), " ");
    run(save_file);
    EXPECT_EQ(pc.read_file("ABCDEFGHIJKLMNOPQRSTUVW/DOO"), "the wrong file\r\n");
}

// ---- saving -------------------------------------------------------------------

TEST_F(FilesTest, SaveWritesDosLinesUpToTheEndMarker) {
    // Longer than the 18 bytes saved over it, so any remainder of the old text would show.
    pc.write_file(DISPLAY_FILE, "old contents that are longer\r\n");
    // The marker stands in slot 4, so the save must end after three lines even though slot 5 holds
    // text.
    set_document({"one", "", "\x1b[1m@1F@\xb0", "{eof}", "not saved"});
    save();
    EXPECT_EQ(pc.read_file(DISPLAY_FILE), "one\r\n\r\n\x1b[1m@1F@\xb0\r\n");
    EXPECT_EQ(screen().row(24), MENU_LEGEND_24);
    EXPECT_EQ(document_lines(), (std::vector<std::string>{"one", "", "\x1b[1m@1F@\xb0"}));
}

TEST_F(FilesTest, SaveShowsADotPerLineAndLeavesTheViewAlone) {
    set_document(numbered_lines(30));
    file_disp_line = 6;
    cursor_x = 4;
    cursor_y = 9;
    pc.press("y");
    run(save_file);
    EXPECT_EQ(window_fixture::row_of(pc.output(), 24), MENU_LEGEND_24);
    EXPECT_NE(pc.output().find("Saving file"), std::string::npos);
    // This counts over all the output, so it also relies on the question and the legend having no
    // full stop of their own.
    EXPECT_EQ(std::count(pc.output().begin(), pc.output().end(), '.'), 30);
    EXPECT_EQ((std::vector<int>{file_disp_line, cursor_x, cursor_y}), (std::vector<int>{6, 4, 9}));
}

TEST_F(FilesTest, SavingAnEmptyDocumentLeavesAnEmptyFile) {
    pc.write_file(DISPLAY_FILE, "something\r\n");
    // No document is set here, as the fixture starts with an empty one. The save must cut the file
    // to nothing, not leave it alone or delete it.
    save();
    EXPECT_TRUE(pc.file_exists(DISPLAY_FILE));
    EXPECT_EQ(pc.read_file(DISPLAY_FILE), "");
}

TEST_F(FilesTest, SaveCreatesAMissingFile) {
    // Writing a neighbour makes the directory exist while DOORS.BBS itself is still missing.
    pc.write_file("WC30/DISP/OTHER.BBS", "");
    set_document({"fresh"});
    save();
    EXPECT_EQ(pc.read_file(DISPLAY_FILE), "fresh\r\n");
}

// Any byte but NUL, CR, LF and Ctrl-Z may stand in a line, and a line may
// hold 256 of them: whatever is saved loads back the same.
TEST_F(FilesTest, RandomDocumentsSurviveASaveAndALoad) {
    // The fixed seed gives the same documents on every run, so a failing round can be repeated.
    std::mt19937 random(20240601);
    for (int round = 0; round < 25; ++round) {
        // From 0 to 50 lines, the most a document holds.
        std::vector<std::string> lines(random() % 51);
        for (std::string& line : lines) {
            // At least a quarter of the lines get the full 256 characters, a length that an even
            // draw from 0 to 256 would seldom hit.
            const std::size_t length = random() % 4 == 0 ? 256 : random() % 257;
            while (line.size() < length) {
                // This draws from 1 to 255, so never a NUL. The bytes refused below are drawn
                // again, because the loop runs until the line has its length.
                const char byte = static_cast<char>(1 + random() % 255);
                if (byte != '\n' && byte != '\r' && byte != 26) {
                    line += byte;
                }
            }
        }
        set_document(lines);
        // One key is enough in each round: the file was last touched by this door's own save and
        // load, so there is no second question about a change.
        pc.press("y");
        run(save_file);
        // Replaces the saved lines in memory, so that a load that did nothing could not pass.
        set_document({"scratch"});
        pc.press("y");
        run(load_file);
        ASSERT_EQ(document_lines(), lines) << "round " << round;
    }
}

TEST_F(FilesTest, SampleDisplayFileSavesBackByteForByte) {
    const std::string sample = window_fixture::read_source_file("examples/node/WC30/DISP/DOORS.BBS");
    // An empty sample would survive any round trip and make the comparison below worthless.
    ASSERT_FALSE(sample.empty());
    pc.write_file(DISPLAY_FILE, sample);
    pc.press("y");
    run(load_file);
    pc.press("y");
    run(save_file);
    // This holds only while the sample keeps to what a save writes: CR LF after every line, at
    // most 50 lines, and none longer than 256 characters.
    EXPECT_EQ(pc.read_file(DISPLAY_FILE), sample);
}

// The disk fills up in the middle of a save: the user is told, and the old
// file is still there, whole.
TEST_F(FilesTest, FailedWriteKeepsTheOldFileAndSaysSo) {
    const std::string old_contents = joined(numbered_lines(20, "old "), "\r\n");
    pc.write_file(DISPLAY_FILE, old_contents);
    // The save needs 40 lines of 202 bytes, 8080 in all, far beyond the limit of 1000 set below.
    set_document(std::vector<std::string>(40, std::string(200, 'n')));
    std::string snapshot;
    snapshot_at(host::seconds(1), snapshot);
    pc.press("y");
    pc.press_at(host::seconds(2), " ");

    // Declared outside the block so that it outlives the limit, which is meant to cover the save
    // alone and not the checks after it.
    std::optional<int> status;
    {
        sim::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.applied());
        status = run(save_file);
    }

    EXPECT_EQ(status, std::nullopt);
    const std::string progress = window_fixture::row_of(snapshot, 24);
    EXPECT_EQ(progress.substr(0, 11), "Saving file");
    // Only the two ends of the row are compared, since the number of dots between them depends on
    // how far the save came before the write failed.
    EXPECT_EQ(progress.substr(progress.size() - 18), " Cannot write File");
    EXPECT_EQ(pc.read_file(DISPLAY_FILE), old_contents);
    expect_menu_legend(screen());
}

// ---- another node saving the same file -------------------------------------

// What happens on disk between this door's load and its save.
struct meanwhile_case {
    const char* name;
    void (*meanwhile)(sim::SimPC& pc);
    // Whether the save must put its second question, the one about the changed file.
    bool asks;
    friend void PrintTo(const meanwhile_case& c, std::ostream* out) { *out << c.name; }
};

// Another node's door saves as this one does: a new file put in place.
void saved_by_another_node(sim::SimPC& pc, const std::string& contents) {
    pc.write_file("WC30/DISP/OTHER.TMP", contents);
    // The rename puts a different file under the old name in one step, unlike a write in place,
    // which changes the contents of the same file.
    ASSERT_EQ(std::rename(pc.path("WC30/DISP/OTHER.TMP").c_str(), pc.path(DISPLAY_FILE).c_str()), 0);
}

// "THEIRS" and the loaded "theirs" both make 8 bytes with their line ends, so that change cannot
// be told by size; the write in place grows the file to 16. The last case saves to a name that was
// never loaded, given in lower case though the file on disk is in capitals.
const meanwhile_case meanwhile_cases[] = {
    {"NothingChanged", [](sim::SimPC&) {}, false},
    {"AnotherNodeSavedTheSameSize", [](sim::SimPC& pc) { saved_by_another_node(pc, "THEIRS\r\n"); }, true},
    {"WrittenInPlaceLonger", [](sim::SimPC& pc) { pc.write_file(DISPLAY_FILE, "theirs, longer\r\n"); }, true},
    {"DeletedNothingToLose", [](sim::SimPC& pc) { std::remove(pc.path(DISPLAY_FILE).c_str()); }, false},
    {"AnotherNameIsNotTheLoadedFile",
     [](sim::SimPC& pc) {
         pc.write_file("WC30/DISP/OTHER.BBS", "other\r\n");
         std::strcpy(file, "other.bbs");
     },
     false},
};

class SavingAfterAChange : public FilesTest, public ::testing::WithParamInterface<meanwhile_case> {};

// Only a change since this door's load asks again; "n" keeps the other
// node's work, "y" saves as before.
TEST_P(SavingAfterAChange, AsksBeforeReplacingAnotherNodesWork) {
    const meanwhile_case& c = GetParam();
    load("theirs\r\n");
    c.meanwhile(pc);
    const std::string on_disk = pc.read_file(DISPLAY_FILE);
    // Only the last case changes `file`, and with it the place where the saved text is looked for.
    const std::string saved_name = c.asks || std::strcmp(file, "DOORS.BBS") == 0 ? DISPLAY_FILE
                                                                                 : "WC30/DISP/OTHER.BBS";
    // "n" has to come first: it leaves the other node's file in place, so the round with "y" meets
    // the same change and must be asked again.
    for (const char* answer : {"n", "y"}) {
        set_document({"mine"});
        std::string question;
        // The first key answers the usual overwrite question, the picture then catches the second
        // question, and the last key answers that one. The times count from now because the clock
        // runs on between rounds.
        pc.press_at(pc.now() + host::seconds(1), "y");
        snapshot_at(pc.now() + host::seconds(2), question);
        pc.press_at(pc.now() + host::seconds(3), answer);
        EXPECT_EQ(run(save_file), std::nullopt);
        if (!c.asks) {
            EXPECT_EQ(pc.read_file(saved_name), "mine\r\n") << "saved without a second question";
            // A case without a second question has saved in the first round, before the answer was
            // needed, so there is nothing left to try.
            return;
        }
        EXPECT_EQ(window_fixture::row_of(question, 23), CHANGED_ON_DISK_WARNING) << answer;
        EXPECT_EQ(window_fixture::row_of(question, 24), CONTINUE_QUESTION);
        EXPECT_EQ(pc.read_file(DISPLAY_FILE), *answer == 'y' ? "mine\r\n" : on_disk) << answer;
        expect_menu_legend(screen());
    }
    pc.press("y");
    run(save_file);
    // The earlier rounds left the warning in the output too, so the search starts at the last
    // overwrite question, the one this save put.
    EXPECT_EQ(pc.output().find(CHANGED_ON_DISK_WARNING, pc.output().rfind(OVERWRITE_WARNING)),
              std::string::npos)
        << "its own save is no change to ask about";
}

INSTANTIATE_TEST_SUITE_P(Cases, SavingAfterAChange, ::testing::ValuesIn(meanwhile_cases),
                         support::case_name());

// The sysop's log: each load and save with the DOS name, its lines and
// bytes, and each failure in its own words.
TEST_F(FilesTest, EachLoadAndSaveIsLogged) {
    load("one\r\ntwo\r\n");
    set_document({"abc"});
    save();
    std::strcpy(file, "NONE.BBS");
    pc.press("y ");
    run(load_file);
    std::strcpy(path, "ABCDEFGHIJKLMNOPQRSTUVW\\");
    pc.press("y ");
    run(save_file);
    // The bytes include the line ends: two lines of 3 + 2 make 10, and "abc" makes 5. A name that
    // is too long cannot be given in full, so its entry has only the file name.
    EXPECT_EQ(pc.machine().console().logged(), "load C:\\WC30\\DISP\\DOORS.BBS: loaded, 2 lines, 10 bytes\n"
                                               "save C:\\WC30\\DISP\\DOORS.BBS: saved, 1 line, 5 bytes\n"
                                               "load C:\\WC30\\DISP\\NONE.BBS: cannot open\n"
                                               "save NONE.BBS: name too long\n");
}

// ---- the question -----------------------------------------------------------

TEST_F(FilesTest, AnyAnswerButYesChangesNothing) {
    pc.write_file(DISPLAY_FILE, "on disk\r\n");
    // Return and ESC count as a no, just like any other key that is not a yes.
    for (const char* answer : {"n", "N", "q", "\r", "\x1b"}) {
        set_document({"in memory"});
        cursor_x = 5;
        for (void (*command)() : {load_file, save_file}) {
            pc.press(answer);
            run(command);
            EXPECT_EQ(document_lines(), (std::vector<std::string>{"in memory"}));
            EXPECT_EQ(cursor_x, 5);
            EXPECT_EQ(pc.read_file(DISPLAY_FILE), "on disk\r\n");
            expect_menu_legend(screen());
        }
        pc.press(answer);
        // Argument 0 makes `new_file` ask first; the lambda is there because `run` takes a command
        // without arguments.
        run([] { new_file(0); });
        EXPECT_EQ(document_lines(), (std::vector<std::string>{"in memory"}));
    }
}

TEST_F(FilesTest, QuestionTextsOfEachCommand) {
    struct {
        void (*command)();
        const char* warning;
    } const cases[] = {
        {load_file, LOSE_EDITS_WARNING},
        {save_file, OVERWRITE_WARNING},
        {[] { new_file(0); }, LOSE_EDITS_WARNING},
    };
    for (const auto& c : cases) {
        std::string snapshot;
        snapshot_at(pc.now() + host::seconds(1), snapshot);
        // The "n" ends the command a second after the picture, so each question is seen while it
        // waits and nothing is loaded or saved.
        pc.press_at(pc.now() + host::seconds(2), "n");
        run(c.command);
        EXPECT_EQ(window_fixture::row_of(snapshot, 23), c.warning);
        EXPECT_EQ(window_fixture::row_of(snapshot, 24), CONTINUE_QUESTION);
    }
}

// ---- new document -----------------------------------------------------------

TEST_F(FilesTest, NewDocumentIsEmptyAndTheViewReset) {
    set_document(numbered_lines(20));
    std::strcpy(disp_file[0].line, "slot zero");
    file_disp_line = 6;
    cursor_x = 7;
    // A capital Y is a yes as well; the other tests answer in lower case.
    pc.press("Y");
    run([] { new_file(0); });
    // The loop starts at slot 0, since a new document fills that one with the marker too.
    for (int slot = 0; slot < DOC_SLOTS; ++slot) {
        EXPECT_STREQ(disp_file[slot].line, "{eof}") << "slot " << slot;
    }
    EXPECT_EQ((std::vector<int>{file_disp_line, file_disp_col, cursor_x, cursor_y}),
              (std::vector<int>{1, 1, 1, 3}));
    EXPECT_EQ(screen().row(3), "{eof}");
    expect_menu_legend(screen());
}

TEST_F(FilesTest, FirstNewDocumentAsksNothing) {
    // Some text to begin with, so that the empty document below is the work of `new_file`.
    set_document(numbered_lines(3));
    // No key is queued: with argument 1 the command must clear the document without a question.
    EXPECT_EQ(run([] { new_file(1); }), std::nullopt) << "returned without waiting for a key";
    EXPECT_EQ(document_lines(), std::vector<std::string>{});
    EXPECT_EQ(pc.output().find("Continue?"), std::string::npos);
}

}  // namespace
