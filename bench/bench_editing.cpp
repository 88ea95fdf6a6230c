// Bytes an editing key costs a caller, against the least a terminal
// needs for the change it makes: a typed character in each mode, a DEL,
// a move, a scroll, a join and a split, on the local console of a
// simulated PC (the port side sends the same bytes). The least is found
// from the screen alone, not from the drawing code: the cells that differ
// before and after the key, each row's changed cells written left to
// right, reached by the cheaper of a cursor move and writing the
// unchanged cells between, a cleared end of row by an erase, and the
// cursor placed where the key leaves it.
//
// Usage: bench_editing
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "door/door.h"
#include "editor/ornavel.h"
#include "tests/support/reread_drop_file.h"
#include "tests/support/screen.h"
#include "tests/support/sim_pc.h"

namespace {

using support::Screen;

constexpr std::size_t ERASE = 3;  // ESC [ K

std::size_t digits(int n) {
    return std::to_string(n).size();
}

// The fewest bytes that take the cursor from `from` to `to`: a placement,
// or on the same row a move right or a carriage return.
std::size_t cursor_move(const Screen::Position& from, const Screen::Position& to) {
    if (from == to) return 0;
    std::size_t bytes = 4 + digits(to.row) + digits(to.col);  // ESC [ r ; c H
    if (from.row == to.row && to.col == 1) bytes = 1;
    if (from.row == to.row && from.col > 0 && to.col > from.col)
        bytes = std::min(bytes, 3 + digits(to.col - from.col));
    return bytes;
}

bool blank_from(const Screen& screen, int row, int col) {
    for (; col <= Screen::columns; ++col) {
        if (screen.cell(row, col).ch != U' ') return false;
    }
    return true;
}

// The least bytes to turn the screen `before` shows into `after`.
std::size_t least_to_change(const Screen& before, const Screen& after) {
    std::size_t bytes = 0;
    Screen::Position at = before.cursor();
    for (int row = 1; row <= Screen::rows; ++row) {
        for (int col = 1; col <= Screen::columns; ++col) {
            if (before.cell(row, col).ch == after.cell(row, col).ch) continue;
            if (blank_from(after, row, col)) {
                bytes += cursor_move(at, {row, col}) + ERASE;
                at = {row, col};
                break;
            }
            // Writing the unchanged cells up to here may be cheaper than a move.
            const std::size_t gap = at.row == row && at.col > 0 && at.col < col
                                        ? static_cast<std::size_t>(col - at.col)
                                        : ~0u;
            bytes += std::min(gap, cursor_move(at, {row, col})) + 1;
            // After the last column the cursor's place is the terminal's own.
            at = {row, col < Screen::columns ? col + 1 : 0};
        }
    }
    return bytes + cursor_move(at, after.cursor());
}

void feed_until(Screen& screen, const std::string& output, std::size_t size) {
    screen.feed(std::string_view(output).substr(0, size));
}

// Rows of differing letters, so that text moving along a row changes the
// cells it passes.
void set_up_document() {
    for (file_line& slot : disp_file) {
        std::strcpy(slot.line, END_MARKER);
    }
    for (int slot = 1; slot <= 30; ++slot) {
        std::string text(slot % 3 == 0 ? 100 : 60, ' ');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>('A' + (slot + i) % 26);
        std::strcpy(disp_file[slot].line, text.c_str());
    }
    cursor_x = 10;
    cursor_y = 5;
    file_disp_line = 1;
    file_disp_col = 1;
    insert_flag = 1;
}

struct measured {
    std::size_t sent;
    std::size_t least;
};

// The least to change the screen `output` shows at `before` bytes into
// the one it shows at `after`.
std::size_t least_between(const std::string& output, std::size_t before, std::size_t after) {
    Screen was;
    Screen now;
    feed_until(was, output, before);
    feed_until(now, output, after);
    return least_to_change(was, now);
}

measured measure(sim::SimPC& pc, const std::function<void()>& operation) {
    const std::size_t before = pc.output().size();
    pc.run(operation);
    return {pc.output().size() - before, least_between(pc.output(), before, pc.output().size())};
}

// A typed key's bytes inside text entry: the run with the key, less the
// same run without it. The two runs draw the window alike until the key,
// so the key's own bytes start where they part.
measured typed_key(sim::SimPC& pc, char key) {
    const int insert = insert_flag;
    set_up_document();
    insert_flag = insert;
    pc.press(std::string(1, '\x11'));
    const std::size_t start = pc.output().size();
    pc.run([] { edit_it(); });
    const std::size_t without_end = pc.output().size();
    set_up_document();
    insert_flag = insert;
    pc.press(std::string(1, key) + '\x11');
    pc.run([] { edit_it(); });
    const std::string& output = pc.output();
    const std::size_t key_bytes = output.size() - without_end - (without_end - start);
    std::size_t alike = 0;
    while (start + alike < without_end && output[start + alike] == output[without_end + alike])
        ++alike;
    const std::size_t key_starts = without_end + alike;
    return {key_bytes, least_between(output, key_starts, key_starts + key_bytes)};
}

void report(const char* name, const measured& m, bool& all_equal) {
    std::printf("editing %s: sent\t%zu\tbytes\n", name, m.sent);
    std::printf("editing %s: least\t%zu\tbytes\n", name, m.least);
    all_equal = all_equal && m.sent == m.least;
}

}  // namespace

int main() {
    sim::SimPC pc;
    reread_drop_file();
    bool all_equal = true;

    set_up_document();
    insert_flag = 0;
    report("typed key, overwrite", typed_key(pc, 'x'), all_equal);

    set_up_document();
    insert_flag = 1;
    report("typed key, insert", typed_key(pc, 'x'), all_equal);

    set_up_document();
    report("DEL inside a line", measure(pc, [] { delete_right(); }), all_equal);

    set_up_document();
    report("move right", measure(pc, [] { move_right(); }), all_equal);

    set_up_document();
    cursor_x = 80;
    report("move right, scrolling", measure(pc, [] { move_right(); }), all_equal);

    set_up_document();
    cursor_x = 1;
    report("join by Backspace", measure(pc, [] { delete_left(); }), all_equal);

    set_up_document();
    report("split by Enter", measure(pc, [] { return_char(); }), all_equal);

    std::printf("editing: every key at its least\t%d\tflag\n", all_equal ? 1 : 0);
    return 0;
}
