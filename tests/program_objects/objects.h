// The program's two objects, com1 and Node1, for test programs that link
// the door or the editor without editor/main.cpp (which defines them in
// the program itself).
#pragma once

#include "door/door.h"

// Reads door.sav from the current directory again into Node1, as the
// program does once before main: a test changes directory (or writes a
// new door.sav) and then calls this.
void reread_drop_file();
