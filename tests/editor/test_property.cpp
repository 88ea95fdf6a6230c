// Long random key streams from both sides of the line through text entry.
// Between any two keys the document and the position globals keep their
// invariants, no text is lost except by a delete, and the window on the
// caller's screen is what a fresh drawing of the same state shows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "serial/asynch.h"
#include "tests/editor/editor_invariants.h"
#include "tests/editor/test_editing_fixture.h"

namespace {

using editing::EditingTest;

// Drives text entry with seeded random keys and checks it in two stages. While the program runs,
// callbacks set between the keys test the invariants and compare the lines with those before the
// key, strictly when the key is marked as changing no text. Some callbacks also save the slots,
// the position and the number of bytes sent so far. After the run the output is replayed up to
// each saved count and compared with a fresh drawing; this has to wait, because it overwrites
// globals the program works on.
struct key_unit {
    bool remote;
    std::string bytes;
    bool may_change_text;
};

// Line ends leave no trace in the result, so splitting "abcd" into "ab" and "cd", or joining them
// again, gives the same string.
std::string concatenated(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line;
    }
    return all;
}

// Skips the common start, then drops one character of the longer string and compares the rest. For
// "abXc" and "abc" the scan stops at 2 and "c" is compared with "c"; in a run of equal characters
// it does not matter which one went.
bool is_one_removal(const std::string& longer, const std::string& shorter) {
    if (longer.size() != shorter.size() + 1) {
        return false;
    }
    std::size_t i = 0;
    while (i < shorter.size() && longer[i] == shorter[i]) {
        ++i;
    }
    return longer.compare(i + 1, std::string::npos, shorter, i, std::string::npos) == 0;
}

// One character typed over, put in, or taken out; or, in a line of 255 or
// more, one put in at i while the one at 254 falls out.
bool is_one_character_edit(const std::string& before, const std::string& after) {
    if (is_one_removal(after, before) || is_one_removal(before, after)) {
        return true;
    }
    if (before.size() != after.size()) {
        return false;
    }
    std::size_t i = 0;
    while (i < before.size() && before[i] == after[i]) {
        ++i;
    }
    // The first test must come before the compare: with equal strings i + 1 would lie past the end
    // and compare would throw.
    if (i == before.size() ||
        before.compare(i + 1, std::string::npos, after, i + 1, std::string::npos) == 0) {
        return true;
    }
    // Index of the 255th character. With a 256-character line and a character put in at 0,
    // after[1..254] must equal before[0..253] and the character at 255 must be unchanged. A change
    // at 254 itself is a plain replacement and was accepted above.
    const std::size_t last = 254;
    return before.size() >= 255 && i < last && after.compare(i + 1, last - i, before, i, last - i) == 0 &&
           after.compare(255, std::string::npos, before, 255, std::string::npos) == 0;
}

// What a single key may have done to the document.
::testing::AssertionResult is_allowed_change(const std::vector<std::string>& before,
                                             const std::vector<std::string>& after) {
    if (before == after) {
        return ::testing::AssertionSuccess();
    }
    if (before.size() == after.size()) {
        int changed = 0;
        for (std::size_t n = 0; n < before.size(); ++n) {
            if (before[n] != after[n]) {
                ++changed;
                if (!is_one_character_edit(before[n], after[n])) {
                    return ::testing::AssertionFailure()
                           << "line " << n + 1 << " changed by more than a character";
                }
            }
        }
        return changed == 1 ? ::testing::AssertionSuccess()
                            : ::testing::AssertionFailure() << changed << " lines changed at once";
    }
    // Adding on either side avoids a subtraction that would wrap around for an empty document.
    // Equal text admits a split or a join, and also an empty line that comes or goes.
    const bool one_line_more_or_less = after.size() + 1 == before.size() || before.size() + 1 == after.size();
    if (one_line_more_or_less && concatenated(before) == concatenated(after)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "lines went from " << before.size() << " to " << after.size()
                                         << " and the text did not stay whole";
}

// The position is judged on a sound document only.
void expect_invariants() {
    const char* broken = editor_invariants::broken_in_document();
    if (broken == nullptr) {
        broken = editor_invariants::broken_in_position();
    }
    if (broken == nullptr) {
        broken = editor_invariants::broken_in_names();
    }
    EXPECT_EQ(broken, nullptr) << "broken: " << broken;
}

// The document and the keys come from one generator, so a seed repeats a failure only if
// document() and make() are called in the same order.
class KeyStream {
public:
    explicit KeyStream(unsigned seed) : random_(seed) {}

    // May return more than count, since a run adds up to 60 units at once: 2499 units can grow to
    // 2559. Callers must go by the size of the result.
    std::vector<key_unit> make(int count) {
        std::vector<key_unit> units;
        while (static_cast<int>(units.size()) < count) {
            add_some(units);
        }
        return units;
    }

    std::vector<std::string> document() {
        std::vector<std::string> lines(pick(1, 50));
        for (std::string& line : lines) {
            const int kind = pick(0, 9);
            const int length = kind < 6 ? pick(0, 20) : kind < 8 ? pick(70, 90) : pick(250, 256);
            for (int i = 0; i < length; ++i) {
                line += printable();
            }
        }
        return lines;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // No "{": a line that reads exactly "{eof}" hides the lines behind it,
    // which is by design but would read as lost text here.
    char printable() {
        const char c = static_cast<char>(pick(' ', '~'));
        return c == '{' ? '}' : c;
    }

    // Picks a control byte from either side, a NUL and scan code from the local keyboard, or an
    // arrow sequence from the caller. The three tables do not list the directions in the same
    // order, so one index means different moves.
    key_unit move() {
        static const char control[] = {1, 4, 5, 24};
        static const char scan[] = {72, 75, 77, 80};
        static const char final_letter[] = {'A', 'B', 'C', 'D'};
        const int which = pick(0, 3);
        switch (pick(0, 2)) {
        case 0: return {pick(0, 1) == 1, std::string(1, control[which]), false};
        case 1: return {false, std::string(1, '\0') + scan[which], false};
        default: return {true, std::string("\x1b[") + final_letter[which], false};
        }
    }

    void add_some(std::vector<key_unit>& units) {
        const bool remote = pick(0, 1) == 1;
        const int r = pick(0, 99);
        if (r < 35) {
            units.push_back({remote, std::string(1, printable()), true});
        } else if (r < 55) {
            units.push_back(move());
        } else if (r < 62) {
            // A run of one move, to reach the far columns and rows.
            const key_unit step = pick(0, 1) == 1 ? key_unit{remote, "\x04", false} : move();
            units.insert(units.end(), static_cast<std::size_t>(pick(10, 60)), step);
        } else if (r < 71) {
            units.push_back({remote, "\r", true});
        } else if (r < 80) {
            units.push_back({remote, "\x08", true});
        } else if (r < 86) {
            // The local form begins with a NUL, so its length must be given; without it the string
            // would come out empty.
            units.push_back(pick(0, 1) ? key_unit{remote, "\x7f", true}
                                       : key_unit{false, std::string("\0S", 2), true});
        } else if (r < 89) {
            units.push_back({remote, "\x09", false});
        } else if (r < 92) {
            units.push_back({remote, "\x0b", false});
        } else if (r < 95) {
            units.push_back({remote, "\x15", true});
        } else {
            static const std::string junk[] = {
                std::string("\0;", 2), "\x1b[3~", "\x1b[1;5C", "\x80", "\xff", "\x02", "\x1a"};
            // Sequences that start with NUL are local keys, the others come from the caller. None
            // may type anything: if the "3~" of an escape sequence got through as text, the
            // comparison with the previous lines would fail.
            const std::string& bytes = junk[pick(0, 6)];
            units.push_back({bytes[0] != '\0', bytes, false});
        }
    }

    std::mt19937 random_;
};

struct saved_state {
    std::size_t sent_length;
    file_line slots[DOC_SLOTS];
    int x, y, top, left;
};

class Property : public EditingTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(Property, RandomKeysFromBothSidesKeepTheDocumentAndScreenInStep) {
    KeyStream stream(GetParam());
    sim::ScriptedLine& caller = connect_caller("19200");
    start_with(stream.document(), {1, 3, 1, 1});
    const std::vector<key_unit> units = stream.make(2500);

    // Every key gets two seconds, long enough for the largest redraw to
    // reach the caller; between keys the program idles in its key wait.
    const host::nanoseconds start = pc.now() + host::seconds(2);
    const host::nanoseconds spacing = host::seconds(2);
    std::vector<saved_state> saved;
    std::vector<std::string> previous = window_fixture::document_lines();
    // One round more than there are keys, so the last key is checked too. Round 0 checks the
    // document before the first key.
    for (std::size_t k = 0; k <= units.size(); ++k) {
        const host::nanoseconds at = start + spacing * static_cast<long>(k);
        if (k < units.size()) {
            if (units[k].remote) {
                pc.arrive_at(1, at, units[k].bytes);
            } else {
                pc.press_at(at, units[k].bytes);
            }
        }
        // Check k runs one second before key k and so one second after key k - 1, whose effect it
        // judges. k is captured by value because the loop has moved on by the time the callback
        // runs.
        pc.machine().clock().schedule(at - spacing / 2, [&, k] {
            SCOPED_TRACE(testing::Message() << "after key " << k);
            ASSERT_EQ(_ainfo.outhead, _ainfo.outtail) << "the program is still sending; keys come too fast";
            expect_invariants();
            const std::vector<std::string> now = window_fixture::document_lines();
            if (k > 0) {
                const key_unit& key = units[k - 1];
                if (key.may_change_text) {
                    EXPECT_TRUE(is_allowed_change(previous, now));
                } else {
                    EXPECT_EQ(previous, now) << "a key that changes no text changed it";
                }
            }
            previous = now;
            if (k % 20 == 0 || k == units.size()) {
                saved.push_back(
                    {caller.sent().size(), {}, cursor_x, cursor_y, file_disp_line, file_disp_col});
                std::memcpy(saved.back().slots, disp_file, sizeof disp_file);
            }
        });
    }
    pc.arrive_at(1, start + spacing * static_cast<long>(units.size()), "\x11");
    run([] { edit_it(); });

    const std::string program_bytes = sent();
    support::Screen screen;
    std::size_t fed = 0;
    for (const saved_state& state : saved) {
        // Only the bytes since the last saved state are fed, so the screen keeps what earlier
        // output left on it, as the caller's terminal does.
        screen.feed(program_bytes.substr(fed, state.sent_length - fed));
        fed = state.sent_length;
        // The fresh drawing depends on these globals, so the slots and the position must be put
        // back first.
        std::memcpy(disp_file, state.slots, sizeof disp_file);
        editing::place({state.x, state.y, state.top, state.left});
        support::Screen fresh;
        fresh.feed(fresh_window());
        for (int row = 3; row <= 21; ++row) {
            ASSERT_EQ(screen.row(row), fresh.row(row)) << "window row " << row << " at " << state.sent_length;
        }
        ASSERT_EQ(screen.cursor(), (support::Screen::Position{state.y, state.x}));
    }
    // At least 2500 keys, saved at each 20th check, make 126 states or more; the bound catches a
    // run that saved too few to compare.
    EXPECT_GT(saved.size(), 70u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Property, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
