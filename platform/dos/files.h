// What the DOS build's text files offer beyond the platform's interface.
#pragma once

// Called, when set, at the moment a save has the old file aside and the
// new one not yet under the target's name: a test ends the program there
// to leave the disk as a power cut would.
extern void (*dos_save_between_renames)();
