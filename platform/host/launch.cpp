// What the BBS gives besides the drop file (platform/launch.h), on the
// virtual PC: the drop file named on the command line, and a line handed
// over as a descriptor, which the machine's wiring plugs into a port.
#include "platform/launch.h"

#include "platform/host/dos_services/command_line.h"
#include "platform/host/pc/machine.h"

const char* named_drop_file() {
    const std::string& entry = host::named_drop_file_entry();
    return entry.empty() ? nullptr : entry.c_str();
}

int take_over_line(int comm_type, long handle, unsigned long speed) {
    host::Machine& m = host::machine();
    m.boundary();
    return m.take_over_line(comm_type, handle, speed);
}
