// What the local console sends the sysop's terminal for any bytes the
// program writes (a display file in the colour preview): only the PC's
// own sequences, in the form the filter writes them, and no other control
// code, 7-bit or 8-bit; valid UTF-8 on a UTF-8 terminal; and the same
// whether the bytes come in one write or in pieces.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/console/console_ansi.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void require(bool holds, const char* what) {
    if (!holds) broken(what);
}

bool acts_on_the_terminal_as_on_the_pc(unsigned char byte) {
    return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13;
}

// ESC [ then digits and semicolons, then one of the PC's final bytes.
std::size_t pc_sequence_end(const std::string& out, std::size_t at) {
    require(at + 1 < out.size() && out[at + 1] == '[', "an ESC starts ESC [");
    std::size_t i = at + 2;
    while (i < out.size() && ((out[i] >= '0' && out[i] <= '9') || out[i] == ';')) {
        ++i;
    }
    require(i < out.size() && std::strchr("HABCDsuJKm", out[i]) != nullptr, "a final byte the PC knows");
    return i + 1;
}

// Returns the code point's length, or 0 when `out` holds no valid UTF-8
// sequence at `at`; `code` is set to its value.
std::size_t utf8_length(const std::string& out, std::size_t at, std::uint32_t& code) {
    const auto lead = static_cast<unsigned char>(out[at]);
    const std::size_t length = lead < 0x80       ? 1
                               : lead >> 5 == 6  ? 2
                               : lead >> 4 == 14 ? 3
                               : lead >> 3 == 30 ? 4
                                                 : 0;
    if (length == 0 || at + length > out.size()) return 0;
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(out[at + i]);
        if (next >> 6 != 2) return 0;
        code = code << 6 | (next & 0x3F);
    }
    return length;
}

void check_shown(const std::string& out, bool utf8) {
    std::size_t i = 0;
    while (i < out.size()) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte == 27) {
            i = pc_sequence_end(out, i);
        } else if (byte < 0x20 || byte == 0x7F) {
            require(acts_on_the_terminal_as_on_the_pc(byte), "no other 7-bit control code");
            ++i;
        } else if (utf8) {
            std::uint32_t code = 0;
            const std::size_t length = utf8_length(out, i, code);
            require(length != 0, "valid UTF-8");
            require(code < 0x80 || code >= 0xA0, "no 8-bit control code");
            i += length;
        } else {
            require(byte < 0x80 || byte >= 0xA0, "no 8-bit control code");
            ++i;
        }
    }
}

}  // namespace

// The first byte chooses the terminal and how the rest is cut into writes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool utf8 = (data[0] & 1) != 0;
    const std::size_t piece = 1 + (data[0] >> 1);
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t count = size - 1;

    host::PcAnsiFilter whole_filter(utf8);
    std::string whole;
    whole_filter.convert(bytes, count, whole);
    check_shown(whole, utf8);

    host::PcAnsiFilter piece_filter(utf8);
    std::string pieces;
    for (std::size_t at = 0; at < count; at += piece) {
        piece_filter.convert(bytes + at, count - at < piece ? count - at : piece, pieces);
    }
    require(pieces == whole, "the same in pieces as in one write");
    return 0;
}
