// The console's key decoder on anything a terminal might send, with the
// escape time-out after every byte or only at the end: it never holds a
// sequence after a time-out, never makes more than two key bytes of one
// terminal byte, and passes text without escapes or NULs through as typed
// (the erase character becoming Backspace).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/console/console_keys.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

bool is_plain_text(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == host::KEY_ESC || data[i] == 0) {
            return false;
        }
    }
    return true;
}

std::string decode(std::uint8_t erase, const std::uint8_t* data, std::size_t size, bool time_out_each_byte) {
    host::KeyDecoder decoder(erase);
    std::string keys;
    for (std::size_t i = 0; i < size; ++i) {
        decoder.feed(data[i], keys);
        if (time_out_each_byte) {
            decoder.time_out(keys);
            fuzz::require(!decoder.in_sequence(), "a time-out ends every sequence");
        }
    }
    decoder.time_out(keys);
    fuzz::require(!decoder.in_sequence(), "a time-out ends every sequence");
    fuzz::require(keys.size() <= 2 * size, "at most two key bytes for one terminal byte");
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t erase = data[0];
    ++data;
    --size;
    std::string at_end = decode(erase, data, size, false);
    std::string each_byte = decode(erase, data, size, true);
    if (is_plain_text(data, size)) {
        std::string expected;
        for (std::size_t i = 0; i < size; ++i) {
            expected.push_back(static_cast<char>(data[i] == erase ? host::KEY_BACKSPACE : data[i]));
        }
        fuzz::require(at_end == expected && each_byte == expected, "plain text passes through as typed");
    }
    return 0;
}
