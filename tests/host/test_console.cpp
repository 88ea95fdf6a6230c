// The console: terminal key sequences to PC keys, the lone ESC, the erase
// character, code page 437 on a UTF-8 terminal, and the program's calls.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/console.h"
#include "platform/host/console/console_ansi.h"
#include "platform/host/console/console_device.h"
#include "platform/host/console/console_keys.h"
#include "tests/support/case_name.h"
#include "tests/support/sim_pc.h"

namespace {

using namespace std::string_literals;

// Runs the bytes through a fresh decoder one at a time and never calls time_out(), so a sequence
// left unfinished at the end of the input adds nothing to the result.
std::string decode(const std::string& terminal_bytes) {
    host::KeyDecoder decoder;
    std::string keys;
    for (char b : terminal_bytes)
        decoder.feed(static_cast<std::uint8_t>(b), keys);
    return keys;
}

// Both texts are std::string because an expected key may contain a NUL. Such rows need the s
// suffix: a plain "\0H" would convert to an empty string.
struct key_case {
    const char* name;
    std::string sent;
    std::string keys;
};

// A PC key without a character is two bytes, 0 and then its scan code: Up is 0, 72, written "\0H"
// since 'H' is 72. Rows that expect nothing from a sequence put plain letters next to it, to show
// where the decoder takes up ordinary text again.
const key_case key_cases[] = {
    {"Up, CSI", "\x1b[A", "\0H"s},
    {"Down, SS3", "\x1bOB", "\0P"s},
    {"Right", "\x1b[C", "\0M"s},
    {"Left", "\x1bOD", "\0K"s},
    {"Home, CSI H", "\x1b[H", "\0G"s},
    {"Home, 1~", "\x1b[1~", "\0G"s},
    {"Home, 7~", "\x1b[7~", "\0G"s},
    {"End, SS3 F", "\x1bOF", "\0O"s},
    {"End, 4~", "\x1b[4~", "\0O"s},
    {"Insert", "\x1b[2~", "\0R"s},
    {"Delete", "\x1b[3~", "\0S"s},
    {"PgUp", "\x1b[5~", "\0I"s},
    {"PgDn", "\x1b[6~", "\0Q"s},
    {"F1, SS3", "\x1bOP", "\0;"s},
    {"F4, SS3", "\x1bOS", "\0>"s},
    {"F1, 11~", "\x1b[11~", "\0;"s},
    {"F5", "\x1b[15~", "\0?"s},
    {"F6", "\x1b[17~", "\0@"s},
    {"F10", "\x1b[21~", "\0D"s},
    {"F11", "\x1b[23~", "\0\x85"s},
    {"F12", "\x1b[24~", "\0\x86"s},
    {"F1, Linux console", "\x1b[[A", "\0;"s},
    {"F5, Linux console", "\x1b[[E", "\0?"s},
    {"Up with Ctrl held is still Up", "\x1b[1;5A", "\0H"s},
    {"unknown CSI swallowed whole", "a\x1b[99~b", "ab"},
    {"unknown CSI with parameters and intermediates", "\x1b[1;2 qz", "z"},
    {"unknown SS3 swallowed", "\x1bOzq", "q"},
    {"erase character is Backspace", "x\x7fy", "x\by"},
    {"Ctrl keys pass through", "\x01\x03\x11\x13\x1a\r", "\x01\x03\x11\x13\x1a\r"},
    {"ESC then a plain key: both", "\x1bx", "\x1bx"},
    {"two ESCs then Up", "\x1b\x1b\x1b[A", "\x1b\x1b\0H"s},
    {"high bytes pass through", "\xb0\xfe", "\xb0\xfe"},
    // A lone 0 would make the next key read as a scan code ("H" as Up).
    {"NUL is Ctrl-@ as the PC gives it", "\0H"s, "\0\x03H"s},
    {"sequences back to back", "\x1b[A\x1b[B\x1bOC", "\0H\0P\0M"s},
};

TEST(KeyDecoder, TranslatesTerminalSequencesToPcKeys) {
    for (const key_case& c : key_cases) {
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_EQ(decode(c.sent), c.keys) << c.name;
    }
}

TEST(KeyDecoder, TimeOutGivesALoneEscOrTheBytesOfACutSequence) {
    host::KeyDecoder decoder;
    std::string keys;
    // 27 may be the Esc key or the start of a sequence, so the decoder holds it back until more
    // bytes or a time-out decide.
    decoder.feed(27, keys);
    EXPECT_TRUE(decoder.in_sequence());
    EXPECT_EQ(keys, "");
    decoder.time_out(keys);
    EXPECT_EQ(keys, "\x1b");
    // The decoder appends to keys, so it is emptied for the second half to see its own bytes
    // alone.
    keys.clear();
    for (char b : std::string("\x1b[1"))
        decoder.feed(static_cast<std::uint8_t>(b), keys);
    // The sequence never got its final byte, so what was held comes out as three plain keys: ESC,
    // '[' and '1'.
    decoder.time_out(keys);
    EXPECT_EQ(keys, "\x1b[1");
    EXPECT_FALSE(decoder.in_sequence());
}

TEST(KeyDecoder, UsesTheTerminalsOwnEraseCharacter) {
    // The argument is the terminal's erase character. With the default decoder 127 turns into
    // Backspace (see key_cases); with 8 given here, it stays 127.
    host::KeyDecoder decoder(8);
    std::string keys;
    for (std::uint8_t b : {8, 127})
        decoder.feed(b, keys);
    EXPECT_EQ(keys, "\b\x7f") << "with ^H as erase, DEL stays DEL";
}

TEST(Console, ALoneEscIsTheEscapeKeyAfterTheTimeoutAndASplitSequenceStillDecodes) {
    sim::SimPC pc;
    // type() supplies terminal bytes that still go through the decoder, unlike press_at() below,
    // which supplies PC keys as they are.
    pc.type("\x1b");
    EXPECT_FALSE(key_waiting());
    // The rest of the sequence comes 20 ms after its ESC, before the time-out, so the two parts
    // make one Up key.
    pc.type_at(host::milliseconds(20), "[A");
    pc.type_at(host::milliseconds(100), "\x1b");
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 72);
    EXPECT_EQ(pc.now(), host::milliseconds(20));
    EXPECT_EQ(read_key(), 27);
    // Nothing follows the second ESC, so the read returns it one escape_timeout after its arrival
    // at 100 ms.
    EXPECT_EQ(pc.now(), host::milliseconds(100) + host::escape_timeout);
}

TEST(Console, ReadKeyWaitsForAScriptedKeyAndOutputIsCaptured) {
    sim::SimPC pc;
    pc.press_at(host::seconds(5), "\0H"s);
    console_write("\x1b[2Jhi", 6);
    error_write("oops\n", 5);
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 'H');
    // The wait passes on simulated time, and fetching the second byte of the key adds none.
    EXPECT_EQ(pc.now(), host::seconds(5));
    EXPECT_EQ(pc.output(), "\x1b[2Jhi");
    EXPECT_EQ(pc.errors(), "oops\n");
}

// Points at a local of the test below, so it holds good only while that test runs.
sim::SimPC* limited_pc;
std::optional<int> limited_status;

TEST(Console, AKeyThatNeverComesEndsTheTestInsteadOfHangingIt) {
    sim::SimPC pc({.time_limit = host::seconds(10)});
    limited_pc = &pc;
    // run() reports the hang as a test failure; the macro expects that failure and fails if it
    // does not come.
    EXPECT_NONFATAL_FAILURE(limited_status = limited_pc->run([] { read_key(); }), "still waiting after 10 s");
    EXPECT_EQ(limited_status, std::nullopt);
}

TEST(Cp437, HighBytesBecomeTheirPcCharactersOutsideEscapeSequences) {
    host::PcAnsiFilter writer(true);
    std::string out;
    // The literal is split before the A because A is a hex digit and would otherwise be read as
    // part of \xff.
    const std::string text = "\x80\xb0\xc4\xdb\xe1\xfe\xff"
                             "A\x1b[1;31m\xb3";
    writer.convert(text.data(), 5, out);  // a write that ends inside nothing
    writer.convert(text.data() + 5, text.size() - 5, out);
    EXPECT_EQ(out, "Ç░─█ß■\u00A0A\x1b[1;31m│");
}

TEST(Cp437, AnEscapeSequenceSplitAcrossWritesPassesThrough) {
    host::PcAnsiFilter writer(true);
    std::string out;
    // The filter must remember the open sequence between calls; otherwise "0m" would be taken for
    // text.
    writer.convert("\x1b[", 2, out);
    writer.convert("0m\xb1", 3, out);
    EXPECT_EQ(out, "\x1b[0m▒");
}

struct pc_screen_case {
    const char* name;
    std::string program;  // what the program writes
    std::string utf8;     // what a UTF-8 terminal is sent
    // The two differ for bytes from 128 up: 0x9b goes out as ¢ in UTF-8 and as '?' here, while
    // 0xe9 becomes Θ there and stays 0xe9 here.
    std::string other;    // what any other terminal is sent
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a
    // dump of the object's bytes.
    friend void PrintTo(const pc_screen_case& c, std::ostream* out) { *out << c.name; }
};

// The PC's own sequences pass, rewritten from their numbers; everything a
// terminal would take as a command and the PC does not is dropped or
// drawn as the PC draws it.
const pc_screen_case PC_SCREEN_CASES[] = {
    {"TheProgramsOwnSequencesPass", "\x1b[3;12H\x1b[K\x1b[5m\x1b[0m\x1b[1;37;44mx",
     "\x1b[3;12H\x1b[K\x1b[5m\x1b[0m\x1b[1;37;44mx", "\x1b[3;12H\x1b[K\x1b[5m\x1b[0m\x1b[1;37;44mx"},
    {"AClearHomesTheCursor", "\x1b[2J", "\x1b[2J\x1b[H", "\x1b[2J\x1b[H"},
    {"MovesSaveAndRestore", "\x1b[2A\x1b[B\x1b[10C\x1b[D\x1b[s\x1b[u\x1b[5;9f",
     "\x1b[2A\x1b[B\x1b[10C\x1b[D\x1b[s\x1b[u\x1b[5;9H", "\x1b[2A\x1b[B\x1b[10C\x1b[D\x1b[s\x1b[u\x1b[5;9H"},
    {"AWindowTitleIsShownNotObeyed", "\x1b]2;owned\x07!", "←]2;owned\x07!", "?]2;owned\x07!"},
    {"FormFeedAndShiftOutAreSymbols", std::string("a\x0c\x0e\x01\x7f\x00z", 7), "a♀♫☺⌂ z", "a???? z"},
    {"BellBackspaceTabAndLineEndsAct", "\x07\x08\x09\r\n", "\x07\x08\x09\r\n", "\x07\x08\x09\r\n"},
    {"ModesReportsAndScrollRegionsAreDropped", "\x1b[?1049h\x1b[6n\x1b[=7l\x1b[3J\x1b[1;5r\x1b[4h-", "-",
     "-"},
    {"AKeyReassignmentIsDroppedWhole", "\x1b[0;59;\"dir;\";13p.", ".", "."},
    {"OnlyThePcsAttributesAreKept", "\x1b[38;5;1m\x1b[3;9m\x1b[m\x1b[;32m", "\x1b[5;1m\x1b[0m\x1b[0;32m",
     "\x1b[5;1m\x1b[0m\x1b[0;32m"},
    {"AnUnfinishedSequenceEndsAtAControlByte", "\x1b[12\r\x1b[3\x1b[1m", "\r\x1b[1m", "\r\x1b[1m"},
    {"HugeNumbersAreCut", "\x1b[123456789;2H", "\x1b[9999;2H", "\x1b[9999;2H"},
    {"EightBitControlsAreNoCommands",
     "\x9b"
     "2J\x9d"
     "0;t\x07\xe9",
     "¢2J¥0;t\x07Θ", "?2J?0;t\x07\xe9"},
};

class PcScreen : public ::testing::TestWithParam<pc_screen_case> {};

TEST_P(PcScreen, TheTerminalGetsWhatThePcWouldShow) {
    const pc_screen_case& c = GetParam();
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "other");
        // A filter carries state from one write to the next, so each terminal kind and each way of
        // writing gets its own.
        host::PcAnsiFilter screen(utf8);
        std::string whole;
        screen.convert(c.program.data(), c.program.size(), whole);
        EXPECT_EQ(whole, utf8 ? c.utf8 : c.other);
        // The same bytes one write each: a sequence split anywhere is whole.
        host::PcAnsiFilter bytewise(utf8);
        std::string split;
        for (char b : c.program) {
            bytewise.convert(&b, 1, split);
        }
        // Compared with the single write, not the table, so this check is about splitting alone.
        EXPECT_EQ(split, whole);
    }
}

// The prefix makes this suite Cases/PcScreen, which keeps it apart from the plain TEST below that
// also uses the name PcScreen.
INSTANTIATE_TEST_SUITE_P(Cases, PcScreen, ::testing::ValuesIn(PC_SCREEN_CASES), support::case_name());

// A sequence longer than any the PC knows is dropped whole, and a quoted
// text that never closes does not swallow the rest of the file.
TEST(PcScreen, OverlongSequencesAreDroppedAndTextGoesOn) {
    // The first is complete but has 5000 digits; the second opens a quote and ends without closing
    // it.
    for (const std::string& overlong :
         {"\x1b[" + std::string(5000, '1') + "m", "\x1b[\"" + std::string(300, 'q')}) {
        host::PcAnsiFilter screen(true);
        std::string out;
        screen.convert(overlong.data(), overlong.size(), out);
        // The carriage return is a control byte, which ends an unfinished sequence, so the text
        // behind it must show.
        screen.convert("\r ok", 4, out);
        EXPECT_EQ(out.find('\x1b'), std::string::npos);
        // Some leftover text is allowed, but far less than the 303 bytes of the shorter input.
        EXPECT_LE(out.size(), 64u);
        EXPECT_EQ(out.substr(out.size() - 4), "\r ok");
    }
}

}  // namespace
