// Key translation: local extended keys (0 and a scan code) and remote ANSI
// cursor sequences whose bytes arrive at scripted times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/console/console_device.h"
#include "tests/editor/test_editing_fixture.h"
#include "tests/support/case_name.h"

namespace {

using editing::EditingTest;
using editing::position;
using window_fixture::document_lines;

const std::string ESC_BYTE = "\x1b";
const std::string CTRL_Q = "\x11";

// ---- the settling pause ------------------------------------------------------

struct pause_case {
    const char* speed;  // line 2 of the drop file
    int pause_us;
    friend void PrintTo(const pause_case& c, std::ostream* out) {
        *out << "speed \"" << c.speed << "\", pause " << c.pause_us << " us";
    }
};

class SettlingPause : public EditingTest, public ::testing::WithParamInterface<pause_case> {};

// A lone ESC costs exactly one pause and does nothing.
TEST_P(SettlingPause, LoneEscapeWaitsOnePauseForTheLineSpeed) {
    use_drop_file("", GetParam().speed);
    start_with({"abc"}, {2, 3, 1, 1});
    const host::nanoseconds start = pc.now();
    const std::string bytes = sent_by([] { esc_char(); });
    EXPECT_EQ(pc.now() - start, GetParam().pause_us * host::nanoseconds{1000});
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(editing::current_position(), (position{2, 3, 1, 1}));
}

// With no speed in the drop file the pause is that of a 2400 bit/s line;
// above 24000 bit/s, where the division gives none, it is three frames
// (the drop file's speed is a 16-bit field, so 115200 counts as 49664).
INSTANTIATE_TEST_SUITE_P(Speeds, SettlingPause,
                         ::testing::Values(pause_case{"300", 80000}, pause_case{"2400", 10000},
                                           pause_case{"19200", 1000}, pause_case{"38400", 781},
                                           pause_case{"57600", 520}, pause_case{"115200", 604},
                                           pause_case{"", 10000}, pause_case{"0", 10000}));

class FastCaller : public EditingTest, public ::testing::WithParamInterface<const char*> {};

// The bytes of a cursor key follow one another at the line's speed; the
// rest of the sequence must not be taken for typed text however fast the
// line is.
TEST_P(FastCaller, CursorKeyMovesAndTypesNothing) {
    connect_caller(GetParam());
    start_with({"hello", "world"}, {3, 4, 1, 1});
    pc.arrive_at(1, pc.now() + host::milliseconds(100), ESC_BYTE + "[A");
    pc.arrive_at(1, pc.now() + host::seconds(1), CTRL_Q);
    run([] { edit_it(); });
    EXPECT_EQ(editing::current_position(), (position{3, 3, 1, 1}));
    EXPECT_EQ(document_lines(), (std::vector<std::string>{"hello", "world"}));
}

INSTANTIATE_TEST_SUITE_P(Speeds, FastCaller, ::testing::Values("19200", "38400", "57600", "115200"));

// How long the ESC's translator waits: only while the ring is empty, up to
// a pause for each byte, and not at all once the final letter is taken.
struct escape_timing_case {
    const char* name;
    const char* speed;
    std::string waiting;   // in the ring before the translator starts
    std::string arriving;  // starts arriving as it starts, at the line's speed
    int frames;            // the translator's time: frames of `arriving` ...
    int pause_us;          // ... plus the wait for a byte that never came
    position end;
    int left_in_ring;
    friend void PrintTo(const escape_timing_case& c, std::ostream* out) { *out << c.name; }
};

const escape_timing_case ESCAPE_TIMING_CASES[] = {
    {"WholeKeyInTheRingIsActedOnAtOnce", "2400", "[A", "", 0, 0, {2, 3, 1, 1}, 0},
    {"ParametersInTheRingAreSkippedAtOnce", "2400", "[1;5C", "", 0, 0, {3, 4, 1, 1}, 0},
    {"LetterBehindTheKeyStaysWithoutAWait", "2400", "[Dx", "", 0, 0, {1, 4, 1, 1}, 1},
    {"BytesOnTheLineAreTakenAsEachArrives", "2400", "", "[A", 2, 0, {2, 3, 1, 1}, 0},
    {"BytesOnAFastLineAreTakenAsEachArrives", "57600", "", "[1;5C", 5, 0, {3, 4, 1, 1}, 0},
    {"KeyWithoutAFinalLetterEndsAPauseAfterItsLastByte", "2400", "[3~", "", 0, 10000, {2, 4, 1, 1}, 0},
};

class EscapeTiming : public EditingTest, public ::testing::WithParamInterface<escape_timing_case> {};

TEST_P(EscapeTiming, WaitsOnlyForBytesNotYetThere) {
    const escape_timing_case& c = GetParam();
    sim::ScriptedLine& caller = connect_caller(c.speed);
    start_with({"abc", "def"}, {2, 4, 1, 1});
    caller.arrive(c.waiting);
    pc.advance(host::seconds(1));
    const host::nanoseconds frame = pc.machine().uart(1).frame_time();
    const host::nanoseconds start = pc.now();
    caller.arrive(c.arriving);
    run([] { esc_char(); });
    EXPECT_EQ(pc.now() - start, c.frames * frame + c.pause_us * host::nanoseconds{1000});
    EXPECT_EQ(editing::current_position(), c.end);
    EXPECT_EQ(com1.inCount(), c.left_in_ring);
}

INSTANTIATE_TEST_SUITE_P(Cases, EscapeTiming, ::testing::ValuesIn(ESCAPE_TIMING_CASES), support::case_name());

// A byte that comes a pause after the one before is a key of its own, even
// in the middle of a sequence.
TEST_F(EditingTest, GapOfAPauseInsideASequenceEndsIt) {
    sim::ScriptedLine& caller = connect_caller("2400");
    start_with({"abc", "def"}, {2, 4, 1, 1});
    caller.arrive("[");
    pc.advance(host::seconds(1));
    // The A lands a sixth of a millisecond after the 10 ms pause.
    pc.arrive_at(1, pc.now() + host::milliseconds(6), "A");
    run([] { esc_char(); });
    EXPECT_EQ(editing::current_position(), (position{2, 4, 1, 1}));
    pc.advance(host::milliseconds(20));
    EXPECT_EQ(com1.inCount(), 1) << "the late A waits as the next key";
}

// ---- remote sequences in text entry -------------------------------------------

struct remote_case {
    const char* name;
    std::string burst;  // arrives at once, at the line's speed
    std::string late;   // arrives 50 ms later, after the first pause
    position end;
    std::string line2_after;
    friend void PrintTo(const remote_case& c, std::ostream* out) { *out << c.name; }
};

const remote_case REMOTE_CASES[] = {
    {"EscBracketAMovesUp", ESC_BYTE + "[A", "", {3, 3, 1, 1}, "world"},
    {"EscBracketBMovesDown", ESC_BYTE + "[B", "", {1, 5, 1, 1}, "world"},
    {"EscBracketDMovesLeft", ESC_BYTE + "[D", "", {2, 4, 1, 1}, "world"},
    {"ParametersBeforeTheFinalLetterAreSkipped", ESC_BYTE + "[1;5C", "", {4, 4, 1, 1}, "world"},
    {"SequenceWithoutACursorLetterIsUsedUp", ESC_BYTE + "[3~", "", {3, 4, 1, 1}, "world"},
    {"LetterBehindTheSequenceIsTheNextKey", ESC_BYTE + "[Cx", "", {5, 4, 1, 1}, "worxld"},
    {"RestArrivingAfterThePauseIsTyped", ESC_BYTE, "[A", {5, 4, 1, 1}, "wo[Arld"},
    {"ZeroByteFromTheCallerIsAnExtendedKey", std::string("\0H", 2), "", {3, 3, 1, 1}, "world"},
};

class RemoteKeys : public EditingTest, public ::testing::WithParamInterface<remote_case> {};

TEST_P(RemoteKeys, ActInTextEntry) {
    const remote_case& c = GetParam();
    sim::ScriptedLine& caller = connect_caller("2400");
    start_with({"hello", "world"}, {3, 4, 1, 1});
    caller.arrive(c.burst);
    if (!c.late.empty()) {
        pc.arrive_at(1, pc.now() + host::milliseconds(50), c.late);
    }
    pc.arrive_at(1, pc.now() + host::seconds(1), CTRL_Q);
    run([] { edit_it(); });
    EXPECT_EQ(editing::current_position(), c.end);
    EXPECT_EQ(document_lines(), (std::vector<std::string>{"hello", c.line2_after}));
    expect_window_as_freshly_drawn();
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteKeys, ::testing::ValuesIn(REMOTE_CASES), support::case_name());

TEST_F(EditingTest, LocalEscapeInALocalRunDoesNothing) {
    start_with({"hello"}, {3, 3, 1, 1});
    pc.press(ESC_BYTE);
    pc.press_at(pc.now() + host::seconds(1), CTRL_Q);
    run([] { edit_it(); });
    EXPECT_EQ(document_lines(), std::vector<std::string>{"hello"});
    EXPECT_EQ(editing::current_position(), (position{3, 3, 1, 1}));
}

TEST_F(EditingTest, LocalEscapeTakesRemoteBytesArrivingWithinThePause) {
    connect_caller("2400");
    start_with({"hello"}, {3, 3, 1, 1});
    const host::nanoseconds at = pc.now() + host::milliseconds(100);
    pc.press_at(at, ESC_BYTE);
    pc.arrive_at(1, at + host::milliseconds(1), "[D");
    pc.arrive_at(1, at + host::seconds(1), CTRL_Q);
    run([] { edit_it(); });
    EXPECT_EQ(document_lines(), std::vector<std::string>{"hello"});
    EXPECT_EQ(editing::current_position(), (position{2, 3, 1, 1}));
}

// ---- local extended keys ------------------------------------------------------

struct extended_case {
    const char* name;
    char scan;
    position menu_end;   // ext_char
    position entry_end;  // ext_char2
    std::string entry_line2;
    friend void PrintTo(const extended_case& c, std::ostream* out) { *out << c.name; }
};

const extended_case EXTENDED_CASES[] = {
    {"Up", 72, {3, 3, 1, 1}, {3, 3, 1, 1}, "ghijkl"},
    {"Left", 75, {2, 4, 1, 1}, {2, 4, 1, 1}, "ghijkl"},
    {"Right", 77, {4, 4, 1, 1}, {4, 4, 1, 1}, "ghijkl"},
    {"Down", 80, {1, 5, 1, 1}, {1, 5, 1, 1}, "ghijkl"},
    {"DeleteOnlyInTextEntry", 83, {3, 4, 1, 1}, {3, 4, 1, 1}, "ghjkl"},
    {"F1", 59, {3, 4, 1, 1}, {3, 4, 1, 1}, "ghijkl"},
    {"Home", 71, {3, 4, 1, 1}, {3, 4, 1, 1}, "ghijkl"},
    {"End", 79, {3, 4, 1, 1}, {3, 4, 1, 1}, "ghijkl"},
    {"Insert", 82, {3, 4, 1, 1}, {3, 4, 1, 1}, "ghijkl"},
};

class ExtendedKeys : public EditingTest, public ::testing::WithParamInterface<extended_case> {};

TEST_P(ExtendedKeys, ActAsTheirLoopsTableSays) {
    const extended_case& c = GetParam();
    start_with({"abcdef", "ghijkl"}, {3, 4, 1, 1});
    pc.press(std::string(1, c.scan));
    run([] { ext_char(); });
    EXPECT_EQ(editing::current_position(), c.menu_end) << "main menu";
    EXPECT_EQ(document_lines(), (std::vector<std::string>{"abcdef", "ghijkl"})) << "main menu";

    start_with({"abcdef", "ghijkl"}, {3, 4, 1, 1});
    pc.press(std::string(1, c.scan));
    run([] { ext_char2(); });
    EXPECT_EQ(editing::current_position(), c.entry_end) << "text entry";
    EXPECT_EQ(document_lines(), (std::vector<std::string>{"abcdef", c.entry_line2})) << "text entry";
    EXPECT_EQ(pc.machine().console().key_waiting(), false) << "the scan code is used up";
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtendedKeys, ::testing::ValuesIn(EXTENDED_CASES), support::case_name());

}  // namespace
