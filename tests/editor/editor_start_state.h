// The editor's globals as a fresh run has them before main(), so that each
// test, and each fuzz input, begins like a new start of the program.
#pragma once

#include <cstring>

#include "editor/ornavel.h"

inline void reset_editor_to_start() {
    std::strcpy(drive, "C:\\");
    std::strcpy(path, "WC30\\DISP\\");
    std::strcpy(file, "DOORS.BBS");
    std::memset(disp_file, 0, sizeof disp_file);
    std::memset(temp_string10, 0, sizeof temp_string10);
    cursor_x = 1;
    cursor_y = 3;
    file_disp_line = 1;
    file_disp_col = 1;
    insert_flag = 1;
    ext_factor = 0;
    first_time = 1;
    number_of_lines = 1;
    last_seen = {};
}
