// The drop-file reader on any DOOR32.SYS (with no door.sav beside it): it
// never reads past its buffers, every text field stays terminated within
// its width, and a port comes only from a serial or telnet line the
// machine took over.
#include <cstring>

#include "door/dropfile.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::SimPC pc(fuzz::fuzz_options());
    pc.write_file("DOOR32.SYS", std::string_view(reinterpret_cast<const char*>(data), size));
    DropFile record(1);
    const int port = record.get_port();
    fuzz::require(port == 0 || port == 1, "the machine hands over COM1 or nothing");
    fuzz::require(port == 0 || record.door32.comm_type == 1 || record.door32.comm_type == 2,
                  "a port only for a serial or telnet line");
    fuzz::require(record.get_baud() <= 57600, "the speed is one the driver can set");
    fuzz::require_terminated(record.com_port, "com_port is terminated");
    fuzz::require_terminated(record.door32.bbs_name, "bbs_name is terminated");
    fuzz::require_terminated(record.door32.real_name, "real_name is terminated");
    fuzz::require_terminated(record.door32.alias, "alias is terminated");
    fuzz::require_terminated(record.door32.emulation, "emulation is terminated");
    return 0;
}
