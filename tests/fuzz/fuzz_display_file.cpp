// The display-file loader on any file: the document keeps its invariants,
// and saving what was loaded and loading it again gives the same document.
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_machine.h"

namespace {

const char DISPLAY_FILE[] = "WC30/DISP/DOORS.BBS";

std::vector<std::string> document() {
    std::vector<std::string> lines;
    for (int slot = 1; slot < fuzz::end_marker_slot(); ++slot) {
        lines.emplace_back(disp_file[slot].line);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::SimPC pc(fuzz::fuzz_options());
    fuzz::reset_editor();
    pc.write_file(DISPLAY_FILE, std::string_view(reinterpret_cast<const char*>(data), size));
    // Load; the blank answers the truncation warning if there is one.
    pc.press("ly ");
    fuzz::run_to_end([] { main_menu(); });
    fuzz::check_editor(pc.output());
    const std::vector<std::string> loaded = document();

    pc.press("yy");
    fuzz::run_to_end([] {
        save_file();
        load_file();
    });
    fuzz::check_editor(pc.output());
    fuzz::require(document() == loaded, "a saved document loads back the same");
    return 0;
}
