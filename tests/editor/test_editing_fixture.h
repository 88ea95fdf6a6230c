// Helpers for the editing tests: positions, documents of given line
// lengths, a caller on COM1, the bytes an operation sent, and the check
// that the window on screen equals a fresh drawing of the same state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "door/door.h"
#include "editor/ornavel.h"
#include "tests/editor/test_window_fixture.h"
#include "tests/support/screen.h"

namespace editing {

struct position {
    int x, y, top, left;  // cursor_x, cursor_y, file_disp_line, file_disp_col
    bool operator==(const position&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const position& at) {
        return out << "{x " << at.x << ", y " << at.y << ", top " << at.top << ", left " << at.left << "}";
    }
};

inline position current_position() {
    return {cursor_x, cursor_y, file_disp_line, file_disp_col};
}

inline void place(const position& at) {
    cursor_x = at.x;
    cursor_y = at.y;
    file_disp_line = at.top;
    file_disp_col = at.left;
}

// A line of `length` characters that differ from column to column and from
// line to line, so that a window shifted by a column or a row shows it.
inline std::string text_of_length(int length, int seed = 0) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        text += static_cast<char>('0' + (i + seed) % 75);
    }
    return text;
}

// A document whose lines have the given lengths.
inline std::vector<std::string> lines_of_lengths(const std::vector<int>& lengths) {
    std::vector<std::string> lines;
    for (std::size_t n = 0; n < lengths.size(); ++n) {
        lines.push_back(text_of_length(lengths[n], static_cast<int>(n) * 7));
    }
    return lines;
}

inline std::string slot_text(int slot) {
    return disp_file[slot].line;
}

// The screen rows (1 to 25) that `bytes` change on a screen filled with a
// different letter in every column of every row, the terminal's cursor
// standing at `row_at`, `col_at` first.
inline std::vector<int> rows_touched(const std::string& bytes, int row_at, int col_at) {
    support::Screen screen;
    std::string fill;
    for (int row = 1; row <= support::Screen::rows; ++row) {
        fill += "\x1b[" + std::to_string(row) + ";1H" + std::string(80, static_cast<char>('A' + row));
    }
    fill += "\x1b[" + std::to_string(row_at) + ";" + std::to_string(col_at) + "H";
    screen.feed(fill);
    screen.feed(bytes);
    std::vector<int> touched;
    for (int row = 1; row <= support::Screen::rows; ++row) {
        if (screen.row(row) != std::string(80, static_cast<char>('A' + row))) {
            touched.push_back(row);
        }
    }
    return touched;
}

class EditingTest : public window_fixture::EditorTest {
protected:
    void TearDown() override {
        if (caller_ != nullptr) {
            com1.asynchReset();
        }
    }

    // A caller on COM1 at `speed`, opened the way start-up opens it.
    sim::ScriptedLine& connect_caller(const std::string& speed = "2400") {
        use_drop_file("COM1:", speed);
        caller_ = &pc.line(1);
        com1.setPort(1);
        com1.asynchInit();
        com1.setBaud(Node1.get_baud());
        return *caller_;
    }

    // The document and position an operation starts from, with the window
    // drawn as the program would show it.
    void start_with(const std::vector<std::string>& lines, const position& at) {
        window_fixture::set_document(lines);
        place(at);
        run([] { display_file(file_disp_line, file_disp_col, 3); });
    }

    // Everything the program has sent to whichever side it writes to,
    // once the transmit ring has drained.
    const std::string& sent() {
        if (caller_ == nullptr) {
            return pc.output();
        }
        while (com1.outCount() > 0) {
            pc.machine().wait_for_interrupt();
        }
        pc.advance(host::milliseconds(20));
        return caller_->sent();
    }

    // The bytes `operation` sends.
    std::string sent_by(const std::function<void()>& operation) {
        const std::size_t before = sent().size();
        run(operation);
        return sent().substr(before);
    }

    // The bytes a fresh drawing of the window from `row` down sends now.
    std::string fresh_window(int row = 3) {
        return sent_by([row] { display_file(file_disp_line, file_disp_col, row); });
    }

    // The screen as the program left it, fed with every byte sent so far
    // except those of the fresh drawings made for comparison.
    support::Screen& shown() {
        shown_.feed(sent().substr(fed_));
        fed_ = sent().size();
        return shown_;
    }

    void expect_window_as_freshly_drawn() {
        support::Screen& on_screen = shown();
        support::Screen fresh;
        fresh.feed(fresh_window());
        fed_ = sent().size();
        for (int row = 3; row <= 21; ++row) {
            EXPECT_EQ(on_screen.row(row), fresh.row(row)) << "window row " << row;
        }
    }

    sim::ScriptedLine* caller_ = nullptr;

private:
    support::Screen shown_;
    std::size_t fed_ = 0;
};

}  // namespace editing
