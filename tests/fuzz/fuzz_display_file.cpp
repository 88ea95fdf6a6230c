// The display-file loader on any file: the document keeps its invariants,
// and saving what was loaded and loading it again gives the same document.
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_machine.h"

namespace {

const char DISPLAY_FILE[] = "WC30/DISP/DOORS.BBS";

std::vector<std::string> document() {
    std::vector<std::string> lines;
    const int end = editor_invariants::end_marker_slot();
    for (int slot = 1; slot < end; ++slot) {
        lines.emplace_back(disp_file[slot].line);
    }
    return lines;
}

// Loads the file in the main menu; the blank answers the truncation
// warning if there is one.
void load(std::string_view contents) {
    sim::SimPC pc(fuzz::fuzz_options());
    fuzz::reset_editor();
    pc.write_file(DISPLAY_FILE, contents);
    pc.press("ly ");
    fuzz::run_until_keys_used_up(pc, [] { main_menu(); });
    fuzz::check_editor(pc.output());
}

// Saves the document over the display file and loads it back.
void save_and_load() {
    sim::SimPC pc(fuzz::fuzz_options());
    pc.write_file(DISPLAY_FILE, "");
    pc.press("yy");
    fuzz::run_until_keys_used_up(pc, [] {
        save_file();
        load_file();
    });
    fuzz::check_editor(pc.output());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    load(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<std::string> loaded = document();
    save_and_load();
    fuzz::require(document() == loaded, "a saved document loads back the same");
    return 0;
}
