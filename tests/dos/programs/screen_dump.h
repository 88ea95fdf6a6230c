// Writes the local screen as the test reads it back: the 80x25 text page
// from video memory (character and attribute per cell, 4000 bytes), then
// the cursor's column and row (0-based) from the BIOS data area.
#pragma once

// False when the file could not be written.
bool dump_screen(const char* dos_name);
