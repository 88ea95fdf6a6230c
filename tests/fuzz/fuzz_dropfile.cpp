// The drop-file reader on any door.sav: it never reads past its buffers,
// every text field stays terminated within its width, and the port is one
// of COM1 to COM4 or none.
#include <cstring>

#include "door/dropfile.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::SimPC pc(fuzz::fuzz_options());
    pc.write_file("door.sav", std::string_view(reinterpret_cast<const char*>(data), size));
    DropFile record(1);
    const int port = record.get_port();
    fuzz::require(port >= 0 && port <= 4, "get_port gives 0 to 4");
    fuzz::require_terminated(record.com_port, "com_port is terminated");
    fuzz::require_terminated(record.user_name, "user_name is terminated");
    fuzz::require_terminated(record.calling_from, "calling_from is terminated");
    fuzz::require_terminated(record.password, "password is terminated");
    fuzz::require_terminated(record.field36, "field36 is terminated");
    fuzz::require_terminated(record.mothers_maiden_name, "mothers_maiden_name is terminated");
    fuzz::require(record.field36[0] == '\0', "field36 is always empty");
    if (port != 0) {
        fuzz::require(std::strncmp(record.com_port, "COM", 3) == 0 && record.com_port[4] == ':',
                      "a port comes only from a COMn: name");
    }
    return 0;
}
