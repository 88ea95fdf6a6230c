// The program's two objects: its one serial port and its drop-file record.
// Both are built before main, com1 first and then Node1, in the order
// they are defined here: the record's constructor reads door.sav, and
// every terminal primitive consults both.
#include "door/door.h"

Asynch com1(2, 2400);
DropFile Node1(1);
