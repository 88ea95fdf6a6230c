#include "tests/program_objects/objects.h"

// Built in this order, com1 first, as in the program.
Asynch com1(2, 2400);
DropFile Node1(1);

void reread_drop_file() {
    Node1 = DropFile(1);
}
