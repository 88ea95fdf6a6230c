// Line addresses, as ORNAVEL_COM1..4 give them:
//
//   /dev/ttyS0, tty:PATH      a host serial device or pty slave
//   tcp-listen:[HOST:]PORT    waits for one caller (HOST: 127.0.0.1)
//   tcp:HOST:PORT             connects out
//   fd:N                      an inherited descriptor (socket or tty)
//   stdio                     standard input and output (a socket, a pty,
//                             or a pipe pair the BBS or a launcher gives)
//   none                      nothing attached
//
// followed by options after commas: "telnet" (speak enough telnet for a
// caller's telnet client), "nopace" (move bytes as fast as the host
// allows) and "utf8" (a caller whose terminal speaks UTF-8 rather than
// code page 437, see line_utf8.h). A HOST may be an IPv6 address in
// brackets; PORT 0 picks a free port.
#pragma once

#include <string>
#include <string_view>

namespace host {

struct line_address {
    enum class kind { none, tty, tcp_listen, tcp_connect, descriptor, stdio };
    kind type = kind::none;
    std::string path;  // tty
    std::string host;  // tcp_listen, tcp_connect
    std::string port;  // tcp_listen, tcp_connect: decimal
    int fd = -1;       // descriptor
    bool telnet = false;
    // A telnet line opens with our offers; not one the BBS has already
    // negotiated before handing it over.
    bool telnet_greets = true;
    bool paced = true;
    bool utf8 = false;
};

// Parses `text`; on failure returns false with `error` saying why.
bool parse_line_address(std::string_view text, line_address& address, std::string& error);

}  // namespace host
