// The console's mode while the program runs: set at start-up, undone at
// every end.
#pragma once

// Raw mode on and Ctrl-C ignored; and both undone.
void dos_console_start();
void dos_console_restore();
