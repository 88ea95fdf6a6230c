// What a caller on a utf8 line types, on any bytes: every byte below 128
// arrives, in order, whatever surrounds it; a byte 128-255 arrives only for
// a character whose code page 437 form is that byte; and what arrives,
// sent back as the line sends it, arrives again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/console/console_cp437.h"
#include "platform/host/lines/line_utf8.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

std::string decode(const std::string& bytes) {
    host::Cp437FromUtf8 decoder;
    std::string arrived;
    for (char in : bytes) {
        std::uint8_t byte;
        if (decoder.take(static_cast<std::uint8_t>(in), byte)) {
            arrived += static_cast<char>(byte);
        }
    }
    return arrived;
}

std::string low_bytes(const std::string& bytes) {
    std::string low;
    for (char byte : bytes) {
        if (static_cast<std::uint8_t>(byte) < 0x80) {
            low += byte;
        }
    }
    return low;
}

std::string as_sent(const std::string& cp437) {
    std::string utf8;
    for (char byte : cp437) {
        const auto b = static_cast<std::uint8_t>(byte);
        utf8 += b < 0x80 ? std::string(1, byte) : std::string(host::cp437_utf8(b));
    }
    return utf8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string typed(reinterpret_cast<const char*>(data), size);
    const std::string arrived = decode(typed);
    fuzz::require(low_bytes(arrived) == low_bytes(typed), "every byte below 128 arrives, in order");
    fuzz::require(arrived.size() <= typed.size(), "no more bytes arrive than were typed");
    for (char byte : arrived) {
        const auto b = static_cast<std::uint8_t>(byte);
        fuzz::require(b < 0x80 || typed.find(host::cp437_utf8(b)) != std::string::npos,
                      "a byte 128-255 arrives only for its own character");
    }
    const std::string again = as_sent(arrived);
    fuzz::require(decode(again) == arrived, "what arrived arrives again when sent back");
    return 0;
}
