// Just enough of the telnet protocol for a caller's telnet client to work
// in character mode: we offer to echo and to suppress go-ahead, ask the
// client to suppress go-ahead, agree to binary transmission both ways when
// the client asks (code page 437 needs all eight bits), refuse every other
// option, strip commands from what the client sends, turn its CR NUL /
// CR LF for Enter into one carriage return, and carry byte 255 as IAC IAC
// in both directions. A subnegotiation that runs on past a small limit
// without its end is dropped, and what follows is the client's data again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace host {

class TelnetFilter {
public:
    // IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, IAC DO SUPPRESS-GO-AHEAD:
    // what the line sends as soon as a client is connected.
    static void greet(std::deque<std::uint8_t>& to_client);
    // One byte from the client: payload goes to `data`, our answers to
    // negotiation go to `to_client`.
    void take(std::uint8_t byte, std::deque<std::uint8_t>& data, std::deque<std::uint8_t>& to_client);
    // One payload byte for the client, with 255 doubled.
    static void put(std::uint8_t byte, std::deque<std::uint8_t>& to_client);

private:
    enum class state { data, after_cr, command, option, subnegotiation, subnegotiation_command };
    void negotiate(std::uint8_t option, std::deque<std::uint8_t>& to_client);
    void take_data(std::uint8_t byte, std::deque<std::uint8_t>& data);

    state state_ = state::data;
    std::uint8_t verb_ = 0;
    std::size_t subnegotiation_length_ = 0;
    // What is agreed (or asked for by us and not refused).
    bool we_echo_ = true;
    bool we_suppress_go_ahead_ = true;
    bool they_suppress_go_ahead_ = true;
    bool we_send_binary_ = false;
    bool they_send_binary_ = false;
};

}  // namespace host
