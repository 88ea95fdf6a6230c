// Key streams into the main menu, from the local keyboard or from a caller,
// with the sample-like document loaded: every command, the cursor keys of
// both sides, the questions, the preview and the field editor, in any
// order. The editor's invariants hold when the keys run out.
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::SimPC pc(fuzz::fuzz_options());
    fuzz::reset_editor();
    pc.write_file("WC30/DISP/DOORS.BBS",
                  "@0F@@CLS@\r\n@1F@Hello @USER@\r\n\r\nA longer line of text to move along\r\n");
    fuzz::deliver(pc, fuzz::keys_of(data, size), "ly");
    fuzz::run_until_keys_used_up(pc, [] { main_menu(); });
    fuzz::check_editor(pc.output());
    return 0;
}
