// What every fuzz target shares: a fresh virtual PC on simulated time for
// each input, the editor's state as the program starts with it, a run of a
// piece of the program that ends when the keys run out (the inactivity
// limit ends it on simulated time), and the invariants that no input may
// break. A broken invariant aborts, which libFuzzer reports with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "editor/ornavel.h"
#include "tests/editor/editor_start_state.h"
#include "platform/host/machine.h"
#include "tests/support/screen.h"
#include "tests/support/sim_pc.h"

namespace fuzz {

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) {
        broken(what);
    }
}

// A virtual PC whose program may run for at most a day of simulated time;
// a run that still waits then has hung.
inline sim::sim_options fuzz_options() {
    sim::sim_options options;
    options.start_time = {10, 0, 0, 0};
    options.time_limit = host::seconds(24 * 60 * 60);
    return options;
}

// Runs `program`; it must end through program_exit(0) or by returning.
inline void run_to_end(const std::function<void()>& program) {
    try {
        program();
    } catch (const host::program_exited& exited) {
        require(exited.status == 0, "the exit status is 0");
    } catch (const host::time_limit_reached&) {
        broken("the program ends by itself once the keys run out");
    }
}

// The editor's globals as they stand when the program starts, and the
// receive ring empty: keys a caller sent that the last input's run left
// unread would otherwise be the first keys of this one, and a failing
// input would not fail again on its own.
inline void reset_editor() {
    com1.flushInBuf();
    reset_editor_to_start();
}

inline bool holds_nul(const char* text, std::size_t capacity) { return std::memchr(text, 0, capacity) != nullptr; }

// The first end marker: the slot behind the document's last line.
inline int end_marker_slot() {
    for (int slot = 1; slot < DOC_SLOTS; ++slot) {
        if (std::strcmp(disp_file[slot].line, END_MARKER) == 0) {
            return slot;
        }
    }
    broken("slot 51 holds the end marker");
}

// The document: every slot terminated, slot 51 the end marker, at most 50
// lines, and no line holding a line end, a carriage return or Ctrl-Z.
inline void check_document() {
    for (int slot = 0; slot < DOC_SLOTS; ++slot) {
        require(holds_nul(disp_file[slot].line, sizeof disp_file[slot].line), "every line is terminated");
    }
    require(std::strcmp(disp_file[DOC_SLOTS - 1].line, END_MARKER) == 0, "slot 51 holds the end marker");
    const int end = end_marker_slot();
    require(end <= DOC_LINES + 1, "at most 50 lines");
    for (int slot = 1; slot < end; ++slot) {
        const char* text = disp_file[slot].line;
        require(std::strlen(text) <= LINE_CAPACITY, "a line holds at most 256 characters");
        require(std::strpbrk(text, "\r\n\x1a") == nullptr, "no line end, CR or Ctrl-Z in a line");
    }
}

// The cursor and the window: within their ranges, on the document, and
// never further right than one place behind the current line's end.
inline void check_position() {
    require(cursor_x >= 1 && cursor_x <= 80, "cursor_x is 1 to 80");
    require(cursor_y >= 3 && cursor_y <= 21, "cursor_y is 3 to 21");
    require(file_disp_line >= 1 && file_disp_line <= 36 && (file_disp_line - 1) % 5 == 0,
            "file_disp_line is 1, 6, ... 36");
    require(file_disp_col >= 1 && file_disp_col <= 181 && (file_disp_col - 1) % 5 == 0,
            "file_disp_col is 1, 6, ... 181");
    const int line_no = cursor_y + file_disp_line - 3;
    require(line_no >= 1 && line_no <= end_marker_slot(), "the cursor is on the document or its end marker");
    const int char_no = cursor_x + file_disp_col - 2;
    require(char_no <= static_cast<int>(std::strlen(disp_file[line_no].line)),
            "the cursor is at most one place behind the line's end");
    require(insert_flag == 0 || insert_flag == 1, "insert_flag is 0 or 1");
    require(ext_factor == 0 || ext_factor == 95 || ext_factor == 128, "ext_factor is 0, 95 or 128");
}

// The display file's name and the field editor's text within their sizes.
inline void check_names() {
    require(holds_nul(drive, sizeof drive) && holds_nul(path, sizeof path) && holds_nul(file, sizeof file),
            "the name's parts are terminated");
    require(holds_nul(temp_string10, 25), "the field holds at most 24 characters");
}

// True when the program ended inside the field editor, whose cursor is the
// field's: its prompt still stands on row 22 of the last screen.
inline bool ended_in_field_editor(const std::string& output) {
    support::Screen screen;
    screen.feed(output.substr(0, output.rfind("\x1b[2JProgram terminated")));
    return screen.row(22).rfind(" Edit the", 0) == 0;
}

// `output`: everything the run sent (the local console's output).
inline void check_editor(const std::string& output) {
    check_document();
    if (!ended_in_field_editor(output)) {
        check_position();
    }
    check_names();
}

// Keys from the fuzzer's input: the first byte says which side of the line
// they come from, the rest are the key bytes.
struct key_stream {
    bool remote;
    std::string_view keys;
};

inline key_stream keys_of(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return {false, {}};
    }
    return {(data[0] & 1) != 0, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)};
}

// Hands `keys` to the program: pressed on the local keyboard, or sent by a
// caller on COM1 at 2400 bit/s with the driver opened as start-up opens it.
inline void deliver(sim::SimPC& pc, const key_stream& stream, std::string_view before) {
    if (!stream.remote) {
        pc.press(before);
        pc.press(stream.keys);
        return;
    }
    sim::ScriptedLine& caller = pc.line(1);
    com1.setPort(1);
    com1.asynchInit();
    com1.setBaud(2400);
    caller.arrive(before);
    caller.arrive(stream.keys);
}

}  // namespace fuzz
