// The line-address parser on any ORNAVEL_COMn value: it either says why it
// refuses, in words, or gives an address a line can be opened from (a tty
// with a path, a TCP port from 0 to 65535 in decimal, a descriptor that is
// not negative).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/lines/line_address.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

bool is_port(const std::string& port) {
    if (port.empty() || port.size() > 10) {
        return false;
    }
    for (char c : port) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return std::stoull(port) <= 65535;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    host::line_address address;
    std::string error;
    if (!host::parse_line_address(text, address, error)) {
        fuzz::require(!error.empty(), "a refusal says why");
        return 0;
    }
    using kind = host::line_address::kind;
    switch (address.type) {
    case kind::tty: fuzz::require(!address.path.empty(), "a tty has a path"); break;
    case kind::tcp_listen:
    case kind::tcp_connect:
        fuzz::require(is_port(address.port), "a TCP port is 0 to 65535 in decimal");
        fuzz::require(address.type == kind::tcp_listen || !address.host.empty(), "a connection has a host");
        break;
    case kind::descriptor: fuzz::require(address.fd >= 0, "a descriptor is not negative"); break;
    case kind::none:
    case kind::stdio: break;
    }
    return 0;
}
