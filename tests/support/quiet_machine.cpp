// The machine a test program that links the door makes on first use, in
// place of the production one (machine_default.cpp). The door's drop-file
// record reads door.sav before main, and that first platform call makes
// the machine: the production machine would take over the terminal and
// open the host's serial ports. A captured machine on simulated time
// keeps start-up quiet; each test then installs its own.
//
// Linked as an object, so that it replaces the library's make_machine.
#include <memory>

#include "platform/host/pc/machine.h"

namespace host {

std::unique_ptr<Machine> make_machine() {
    machine_options options;
    options.simulated_time = true;
    return std::make_unique<Machine>(options);
}

}  // namespace host
