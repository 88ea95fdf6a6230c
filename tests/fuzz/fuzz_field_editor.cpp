// Key streams into the field editor of the drive, path and file-name
// commands (the first key byte picks which), from either side: the field
// and the name's parts stay within their sizes, and the cursor column is
// given back.
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::SimPC pc(fuzz::fuzz_options());
    fuzz::reset_editor();
    fuzz::key_stream stream = fuzz::keys_of(data, size);
    const char* commands[] = {"d", "p", "f"};
    const char* command = commands[stream.keys.empty() ? 0 : static_cast<unsigned char>(stream.keys[0]) % 3];
    fuzz::deliver(pc, stream, command);
    fuzz::run_until_keys_used_up(pc, [] { main_menu(); });
    fuzz::check_editor(pc.output());
    fuzz::require(std::strlen(drive) <= 3 && std::strlen(path) <= 24 && std::strlen(file) <= 24,
                  "the name's parts keep their sizes");
    return 0;
}
