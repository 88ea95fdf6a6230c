/*
 * Turns the text of a line address into a line_address, by text alone: no name is looked up and no
 * device opened. What stands before the first comma picks the type and fills the fields that go
 * with it; what follows is taken as options, one per comma. Parsing stops at the first part it
 * cannot accept, and the address may then be partly filled.
 */
#include "platform/host/lines/line_address.h"

#include <cstdlib>

namespace host {

namespace {

// Ten digits are enough for 2147483647, the largest limit used here. The digit check also keeps
// out the signs and leading blanks that strtoul would take.
bool is_decimal(std::string_view text, unsigned long limit) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    return std::strtoul(std::string(text).c_str(), nullptr, 10) <= limit;
}

// "HOST:PORT" or "[V6]:PORT"; `host_required` false also takes "PORT".
bool split_host_port(std::string_view text, bool host_required, line_address& address, std::string& error) {
    // The last colon splits, since an IPv6 host has colons of its own: "[::1]:23" gives "::1" and
    // "23".
    std::size_t colon = text.rfind(':');
    std::string_view host = colon == std::string_view::npos ? std::string_view{} : text.substr(0, colon);
    std::string_view port = colon == std::string_view::npos ? text : text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // A bare "23" may do without a host, but ":23" is refused even where the host is optional.
    if (host.empty() && (host_required || colon != std::string_view::npos)) {
        error = "no host";
        return false;
    }
    if (!is_decimal(port, 65535)) {
        error = "bad port \"" + std::string(port) + "\"";
        return false;
    }
    address.host = host.empty() ? "127.0.0.1" : std::string(host);
    address.port = std::string(port);
    return true;
}

bool parse_option(std::string_view option, line_address& address, std::string& error) {
    if (option == "telnet") {
        address.telnet = true;
    } else if (option == "nopace") {
        address.paced = false;
    } else if (option == "utf8") {
        address.utf8 = true;
    } else {
        error = "unknown option \"" + std::string(option) + "\"";
        return false;
    }
    return true;
}

bool parse_target(std::string_view target, line_address& address, std::string& error) {
    // Strips the prefix only on a match, so a failed test leaves the target whole for the next
    // one.
    auto starts = [&](std::string_view prefix) {
        if (target.substr(0, prefix.size()) != prefix) {
            return false;
        }
        target.remove_prefix(prefix.size());
        return true;
    };
    if (target == "none") {
        address.type = line_address::kind::none;
        return true;
    }
    if (target == "stdio") {
        address.type = line_address::kind::stdio;
        return true;
    }
    if (starts("tcp-listen:")) {
        address.type = line_address::kind::tcp_listen;
        return split_host_port(target, false, address, error);
    }
    if (starts("tcp:")) {
        address.type = line_address::kind::tcp_connect;
        return split_host_port(target, true, address, error);
    }
    if (starts("fd:")) {
        address.type = line_address::kind::descriptor;
        if (!is_decimal(target, 0x7fffffff)) {
            error = "bad descriptor \"" + std::string(target) + "\"";
            return false;
        }
        address.fd = std::atoi(std::string(target).c_str());
        return true;
    }
    // The result is ignored because the prefix is optional: a plain path arrives here unchanged.
    starts("tty:");
    address.type = line_address::kind::tty;
    // "udp:..." and the like are mistyped addresses, not paths.
    std::size_t colon = target.find(':');
    // Without a slash find gives npos, which is larger than any position, so a colon passes only
    // after a slash: "udp:99" fails, "/dev/a:b" is a path.
    if (target.empty() || (colon != std::string_view::npos && target.find('/') > colon)) {
        error = "unknown line type";
        return false;
    }
    address.path = std::string(target);
    return true;
}

}  // namespace

bool parse_line_address(std::string_view text, line_address& address, std::string& error) {
    address = line_address{};
    std::size_t comma = text.find(',');
    if (!parse_target(text.substr(0, comma), address, error)) {
        return false;
    }
    // A trailing comma leaves an empty option, which is refused as unknown.
    while (comma != std::string_view::npos) {
        text.remove_prefix(comma + 1);
        comma = text.find(',');
        if (!parse_option(text.substr(0, comma), address, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace host
