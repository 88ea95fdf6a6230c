// Reading the drop file again, for test programs that link the door: the
// program reads it once, into Node1, before main.
#pragma once

#include "door/door.h"

// Reads door.sav from the current directory again into Node1: a test
// changes directory (or writes a new door.sav) and then calls this.
inline void reread_drop_file() {
    Node1 = DropFile(1);
}
