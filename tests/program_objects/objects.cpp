#include "tests/program_objects/objects.h"

#include <memory>

#include "platform/host/pc/machine.h"

namespace {

// Node1 reads door.sav while the test program starts. Without a machine of
// its own that first platform call would build the production one, which
// takes over the terminal and opens the host's serial ports; a captured
// machine on simulated time keeps start-up quiet. Tests install their own.
struct quiet_start_machine {
    quiet_start_machine() {
        host::machine_options options;
        options.simulated_time = true;
        host::install_machine(std::make_unique<host::Machine>(options));
    }
} installed_first;

}  // namespace

// Built in this order, com1 first, as in the program.
Asynch com1(2, 2400);
DropFile Node1(1);

void reread_drop_file() {
    Node1 = DropFile(1);
}
