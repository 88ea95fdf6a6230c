// The ends of the program on DOS, beside program_exit: the ends DOS forces
// on it, and undoing what start-up changed.
#pragma once

// Installs the divide-error entry: DOS's own would print its message and
// end the program with the serial interrupt still pointing into it.
void dos_forced_ends_start();

// DOS is about to end the program (a critical error the failing call lets
// us neither fail nor ignore, a divide overflow): the program's
// termination handler runs first, with `reason` for its log, so that its
// port is reset and its vectors given back, and ends through program_exit.
[[noreturn]] void dos_forced_end(const char* reason);

// Undoes what start-up changed (the console's mode, BREAK, the vectors
// the platform took); program_exit does so on every way out.
void dos_platform_restore();
