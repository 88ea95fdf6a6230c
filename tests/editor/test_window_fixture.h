// The editor on a fresh virtual PC for one test: the editor's globals back
// at their start values, an empty document, the drop file re-read from the
// test's own drive C:, and the local screen read back through a terminal
// emulator.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "editor/ornavel.h"
#include "tests/editor/editor_start_state.h"
#include "tests/support/reread_drop_file.h"
#include "tests/support/screen.h"
#include "tests/support/sim_pc.h"

namespace window_fixture {

// The start values, with every slot holding the end marker: an empty
// document, as new_file leaves it.
inline void reset_editor_state() {
    reset_editor_to_start();
    for (file_line& slot : disp_file) {
        std::strcpy(slot.line, END_MARKER);
    }
}

// Slots 1 to n get `lines`; every slot behind them holds the end marker.
inline void set_document(const std::vector<std::string>& lines) {
    for (int slot = 1; slot < DOC_SLOTS; ++slot) {
        std::strcpy(disp_file[slot].line, END_MARKER);
    }
    int slot = 1;
    for (const std::string& text : lines) {
        std::strcpy(disp_file[slot++].line, text.c_str());
    }
}

inline std::vector<std::string> numbered_lines(int count, const std::string& prefix = "line ") {
    std::vector<std::string> lines;
    for (int n = 1; n <= count; ++n) {
        lines.push_back(prefix + std::to_string(n));
    }
    return lines;
}

// The document as the editor holds it: slots 1 up to the first end marker.
inline std::vector<std::string> document_lines() {
    std::vector<std::string> lines;
    for (int slot = 1; slot < DOC_SLOTS && !is_end_marker(slot); ++slot) {
        lines.emplace_back(disp_file[slot].line);
    }
    return lines;
}

// Bytes that write a distinct letter over every row of the screen, so that
// a test can tell the rows a command redrew from the rows it left alone.
inline std::string fill_every_row() {
    std::string bytes;
    for (int row = 1; row <= support::Screen::rows; ++row) {
        bytes += "\x1b[" + std::to_string(row) + ";1H" + std::string(10, static_cast<char>('a' + row - 1));
    }
    return bytes;
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_editor_state();
        reread_drop_file();
        set_critical_error_handler(handler);
        std::filesystem::create_directories(pc.path("WC30/DISP"));
    }

    // Drop file lines 1 and 2 for the runs that follow.
    void use_drop_file(const std::string& port, const std::string& speed) {
        pc.write_file("door.sav", port + "\r\n" + speed + "\r\n");
        reread_drop_file();
    }

    std::optional<int> run(const std::function<void()>& program) { return pc.run(program); }

    // The local screen after everything the program has written so far.
    support::Screen& screen() {
        screen_.feed(pc.output().substr(fed_));
        fed_ = pc.output().size();
        return screen_;
    }

    // Copies the local output at machine time `at` into `snapshot`: what the
    // screen showed while the program waited then.
    void snapshot_at(host::nanoseconds at, std::string& snapshot) {
        pc.machine().clock().schedule(at, [this, &snapshot] { snapshot = pc.output(); });
    }

    sim::SimPC pc;

private:
    support::Screen screen_;
    std::size_t fed_ = 0;
};

// A file of the source tree, such as the sample display file.
inline std::string read_source_file(const std::string& relative) {
    const std::filesystem::path root =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string row_of(const std::string& bytes, int row) {
    support::Screen screen;
    screen.feed(bytes);
    return screen.row(row);
}

}  // namespace window_fixture
