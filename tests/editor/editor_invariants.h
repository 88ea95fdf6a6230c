// What no key stream may break in the editor's state, checked between keys
// by the property test and after every input by the fuzz targets. Each
// check gives the first invariant that does not hold, or null.
#pragma once

#include <cstring>

#include "editor/ornavel.h"

namespace editor_invariants {

inline bool holds_nul(const char* text, std::size_t capacity) {
    return std::memchr(text, 0, capacity) != nullptr;
}

// The first end marker: the slot behind the document's last line; 0 when
// no slot holds one.
inline int end_marker_slot() {
    for (int slot = 1; slot < DOC_SLOTS; ++slot) {
        if (holds_nul(disp_file[slot].line, sizeof disp_file[slot].line) && is_end_marker(slot)) {
            return slot;
        }
    }
    return 0;
}

// Every slot terminated, slot 51 the end marker, at most 50 lines, and no
// line holding a line end, a carriage return or Ctrl-Z.
inline const char* broken_in_document() {
    for (int slot = 0; slot < DOC_SLOTS; ++slot) {
        if (!holds_nul(disp_file[slot].line, sizeof disp_file[slot].line)) return "every line is terminated";
    }
    if (!is_end_marker(DOC_SLOTS - 1)) return "slot 51 holds the end marker";
    const int end = end_marker_slot();
    if (end > DOC_LINES + 1) return "at most 50 lines";
    for (int slot = 1; slot < end; ++slot) {
        const char* text = disp_file[slot].line;
        if (std::strlen(text) > LINE_CAPACITY) return "a line holds at most 256 characters";
        if (std::strpbrk(text, "\r\n\x1a") != nullptr) return "no line end, CR or Ctrl-Z in a line";
    }
    return nullptr;
}

// The cursor and the window within their ranges, on the document, and
// never further right than one place behind the current line's end; the
// modes one of their values. Needs a document without broken invariants.
inline const char* broken_in_position() {
    if (cursor_x < 1 || cursor_x > 80) return "cursor_x is 1 to 80";
    if (cursor_y < 3 || cursor_y > 21) return "cursor_y is 3 to 21";
    if (file_disp_line < 1 || file_disp_line > 36 || (file_disp_line - 1) % 5 != 0) {
        return "file_disp_line is 1, 6, ... 36";
    }
    if (file_disp_col < 1 || file_disp_col > 181 || (file_disp_col - 1) % 5 != 0) {
        return "file_disp_col is 1, 6, ... 181";
    }
    if (line_no() < 1 || line_no() > end_marker_slot())
        return "the cursor is on the document or its end marker";
    if (char_no() > static_cast<int>(std::strlen(disp_file[line_no()].line))) {
        return "the cursor is at most one place behind the line's end";
    }
    if (insert_flag != 0 && insert_flag != 1) return "insert_flag is 0 or 1";
    if (ext_factor != 0 && ext_factor != 95 && ext_factor != 128) return "ext_factor is 0, 95 or 128";
    return nullptr;
}

// The display file's name and the field editor's text within their sizes.
inline const char* broken_in_names() {
    if (!holds_nul(drive, sizeof drive) || !holds_nul(path, sizeof path) || !holds_nul(file, sizeof file)) {
        return "the name's parts are terminated";
    }
    if (!holds_nul(temp_string10, 25)) return "the field holds at most 24 characters";
    return nullptr;
}

}  // namespace editor_invariants
