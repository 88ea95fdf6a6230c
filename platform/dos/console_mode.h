// The console's mode while the program runs: set at start-up, undone at
// every end.
#pragma once

// Raw mode on, BREAK off and Ctrl-C ignored; and all of it undone, each
// part once.
void dos_console_start();
void dos_console_restore();
