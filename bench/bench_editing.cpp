// Bytes an editing key costs a caller, against the least its redraw can
// send: a typed character in each mode, a DEL, a move, a scroll, a join
// and a split, on the local console of a simulated PC (the port side
// sends the same bytes). The least is counted from what has to change on
// the screen: the character itself, the rest of the row, or the window's
// rows (each its placement, its text and an erase unless the text fills
// the row), plus the key loop's placement of the cursor.
//
// Usage: bench_editing
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "door/door.h"
#include "editor/ornavel.h"
#include "tests/program_objects/objects.h"
#include "tests/support/sim_pc.h"

namespace {

std::size_t placement(int row, int col) {
    return std::string("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H").size();
}

const std::size_t ERASE = 3;  // ESC [ K

// The least a drawing of window rows `from_row` to 21 can send.
std::size_t window_rows(int from_row) {
    std::size_t bytes = 0;
    bool ended = false;
    for (int row = from_row; row <= 21; ++row) {
        bytes += placement(row, 1);
        if (ended) {
            bytes += ERASE;
            continue;
        }
        const int slot = file_disp_line + row - 3;
        const std::size_t length = std::strlen(disp_file[slot].line);
        const std::size_t skip = static_cast<std::size_t>(file_disp_col - 1);
        const std::size_t shown = length > skip ? std::min<std::size_t>(length - skip, 80) : 0;
        bytes += shown + (shown < 80 ? ERASE : 0);
        ended = std::strcmp(disp_file[slot].line, END_MARKER) == 0;
    }
    return bytes;
}

void set_up_document() {
    for (file_line& slot : disp_file) {
        std::strcpy(slot.line, END_MARKER);
    }
    for (int slot = 1; slot <= 30; ++slot) {
        std::string text(slot % 3 == 0 ? 100 : 60, static_cast<char>('A' + slot % 26));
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

// The bytes of `operation` alone.
std::size_t sent_by(sim::SimPC& pc, const std::function<void()>& operation) {
    const std::size_t before = pc.output().size();
    pc.run(operation);
    return pc.output().size() - before;
}

// A typed key's bytes inside text entry: the run with the key, less the
// same run without it.
std::size_t typed_key_cost(sim::SimPC& pc, char key) {
    const int insert = insert_flag;
    set_up_document();
    insert_flag = insert;
    pc.press(std::string(1, '\x11'));
    const std::size_t without = sent_by(pc, [] { edit_it(); });
    set_up_document();
    insert_flag = insert;
    pc.press(std::string(1, key) + '\x11');
    return sent_by(pc, [] { edit_it(); }) - without;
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
    report("typed key, overwrite", {typed_key_cost(pc, 'x'), 1 + placement(5, 11)}, all_equal);

    set_up_document();
    insert_flag = 1;
    // Line 3 has 100 characters: the rest of the row from column 10 is 71.
    report("typed key, insert", {typed_key_cost(pc, 'x'), placement(5, 10) + ERASE + 71 + placement(5, 11)},
           all_equal);

    set_up_document();
    report("DEL inside a line", {sent_by(pc, [] { delete_right(); }), ERASE + 71 + placement(5, 10)},
           all_equal);

    set_up_document();
    report("move right", {sent_by(pc, [] { move_right(); }), 0}, all_equal);

    set_up_document();
    cursor_x = 80;
    const std::size_t scroll = sent_by(pc, [] { move_right(); });
    report("move right, scrolling", {scroll, window_rows(3)}, all_equal);

    set_up_document();
    cursor_x = 1;
    const std::size_t join = sent_by(pc, [] { delete_left(); });
    report("join by Backspace", {join, window_rows(cursor_y)}, all_equal);

    set_up_document();
    const std::size_t split = sent_by(pc, [] { return_char(); });
    report("split by Enter", {split, window_rows(cursor_y - 1)}, all_equal);

    std::printf("editing: every key at its least\t%d\tflag\n", all_equal ? 1 : 0);
    return 0;
}
