// The door program's command line, taken before the program's own objects
// are built (the first of them reads the drop file): --help and a refused
// command line end the process before anything is read, written or drawn.
// Linked into the door program only; test programs have arguments of
// their own. The C library hands constructors the program's arguments.
#include "platform/host/dos_services/command_line.h"

namespace {

__attribute__((constructor(101))) void follow_command_line(int argc, char** argv, char**) {
    host::obey_command_line(argc, argv);
}

}  // namespace
