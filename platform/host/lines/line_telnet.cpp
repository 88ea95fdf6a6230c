#include "platform/host/lines/line_telnet.h"

namespace host {

namespace {

constexpr std::uint8_t IAC = 255;
constexpr std::uint8_t DONT = 254;
constexpr std::uint8_t DO = 253;
constexpr std::uint8_t WONT = 252;
constexpr std::uint8_t WILL = 251;
constexpr std::uint8_t SB = 250;
constexpr std::uint8_t SE = 240;
constexpr std::uint8_t OPT_BINARY = 0;
constexpr std::uint8_t OPT_ECHO = 1;
constexpr std::uint8_t OPT_SUPPRESS_GO_AHEAD = 3;
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t LF = 10;
// Longer than any subnegotiation a door's client has reason to send
// (terminal type, window size); past it the client is taken to have lost
// the end, or to be flooding.
constexpr std::size_t max_subnegotiation = 256;

void say(std::deque<std::uint8_t>& to_client, std::uint8_t verb, std::uint8_t option) {
    to_client.insert(to_client.end(), {IAC, verb, option});
}

// Moves `agreed` to `wanted` and answers with `answer`, unless it already
// is there: answering a confirmation would start a negotiation loop.
void settle(bool& agreed, bool wanted, std::deque<std::uint8_t>& to_client, std::uint8_t answer,
            std::uint8_t option) {
    if (agreed != wanted) {
        agreed = wanted;
        say(to_client, answer, option);
    }
}

}  // namespace

void TelnetFilter::greet(std::deque<std::uint8_t>& to_client) {
    say(to_client, WILL, OPT_ECHO);
    say(to_client, WILL, OPT_SUPPRESS_GO_AHEAD);
    say(to_client, DO, OPT_SUPPRESS_GO_AHEAD);
}

void TelnetFilter::put(std::uint8_t byte, std::deque<std::uint8_t>& to_client) {
    if (byte == IAC) {
        to_client.push_back(IAC);
    }
    to_client.push_back(byte);
}

void TelnetFilter::take(std::uint8_t byte, std::deque<std::uint8_t>& data,
                        std::deque<std::uint8_t>& to_client) {
    switch (state_) {
    case state::data:
    case state::after_cr: take_data(byte, data); return;
    case state::command:
        if (byte == IAC) {
            data.push_back(IAC);
            state_ = state::data;
        } else if (byte >= WILL) {
            verb_ = byte;
            state_ = state::option;
        } else {
            // SB starts a subnegotiation; NOP, GA, AYT and the rest are
            // commands without arguments that a door has no use for.
            state_ = byte == SB ? state::subnegotiation : state::data;
            subnegotiation_length_ = 0;
        }
        return;
    case state::option:
        negotiate(byte, to_client);
        state_ = state::data;
        return;
    case state::subnegotiation:
        if (++subnegotiation_length_ > max_subnegotiation) {
            state_ = state::data;
        } else if (byte == IAC) {
            state_ = state::subnegotiation_command;
        }
        return;
    case state::subnegotiation_command:
        ++subnegotiation_length_;
        state_ = byte == SE ? state::data : state::subnegotiation;
        return;
    }
}

void TelnetFilter::take_data(std::uint8_t byte, std::deque<std::uint8_t>& data) {
    bool follows_cr = state_ == state::after_cr;
    state_ = state::data;
    if (byte == IAC) {
        state_ = state::command;
    } else if (follows_cr && (byte == 0 || byte == LF)) {
        // The second half of the client's end of line: Enter is one CR.
    } else {
        data.push_back(byte);
        if (byte == CR) {
            state_ = state::after_cr;
        }
    }
}

void TelnetFilter::negotiate(std::uint8_t option, std::deque<std::uint8_t>& to_client) {
    switch (verb_) {
    case DO:
        if (option == OPT_BINARY) {
            settle(we_send_binary_, true, to_client, WILL, option);
        } else if (option == OPT_ECHO) {
            settle(we_echo_, true, to_client, WILL, option);
        } else if (option == OPT_SUPPRESS_GO_AHEAD) {
            settle(we_suppress_go_ahead_, true, to_client, WILL, option);
        } else {
            say(to_client, WONT, option);
        }
        return;
    case DONT:
        if (option == OPT_BINARY) {
            settle(we_send_binary_, false, to_client, WONT, option);
        } else if (option == OPT_ECHO) {
            settle(we_echo_, false, to_client, WONT, option);
        } else if (option == OPT_SUPPRESS_GO_AHEAD) {
            settle(we_suppress_go_ahead_, false, to_client, WONT, option);
        }
        return;
    case WILL:
        if (option == OPT_BINARY) {
            settle(they_send_binary_, true, to_client, DO, option);
        } else if (option == OPT_SUPPRESS_GO_AHEAD) {
            settle(they_suppress_go_ahead_, true, to_client, DO, option);
        } else {
            say(to_client, DONT, option);
        }
        return;
    case WONT:
        if (option == OPT_BINARY) {
            settle(they_send_binary_, false, to_client, DONT, option);
        } else if (option == OPT_SUPPRESS_GO_AHEAD) {
            settle(they_suppress_go_ahead_, false, to_client, DONT, option);
        }
        return;
    }
}

}  // namespace host
