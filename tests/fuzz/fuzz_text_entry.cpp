// Key streams into text entry, from the local keyboard or from a caller:
// typing in both modes and all three maps, deleting, joining, splitting and
// moving. The editor's invariants hold when the keys run out.
#include "tests/fuzz/fuzz_machine.h"

namespace {

// Short lines, an empty one, and one four characters short of the longest
// a line holds, so that a short stream of keys reaches that limit too.
std::string document() {
    return "first\r\n\r\nthird line\r\n" + std::string(LINE_CAPACITY - 4, 'x') + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string contents = document();
    sim::SimPC pc(fuzz::fuzz_options());
    fuzz::reset_editor();
    pc.write_file("WC30/DISP/DOORS.BBS", contents);
    fuzz::deliver(pc, fuzz::keys_of(data, size), "lym");
    fuzz::run_until_keys_used_up(pc, [] { main_menu(); });
    fuzz::check_editor(pc.output());
    return 0;
}
