// The telnet line on a real socket, from a client that mixes what its
// user types with any negotiation: requests for options, subnegotiations,
// bare commands. What the user typed, and nothing of the negotiation,
// reaches the program, whole and in order; our answers stay within the
// output cap. The same input sent as raw bytes must not break the line.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/lines/line_address.h"
#include "platform/host/lines/line_backends.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, CR = 13;
constexpr std::size_t output_cap = 1 << 20;

// What the user typed, and the wire stream a client sends for it with the
// negotiation the input asks for in between. Each step takes one byte to
// choose what comes next and its arguments from the bytes after it.
struct client_stream {
    std::string typed;
    std::string wire;
};

void put_typed(std::uint8_t byte, client_stream& out) {
    out.typed.push_back(static_cast<char>(byte));
    out.wire.push_back(static_cast<char>(byte));
    if (byte == IAC) {
        out.wire.push_back(static_cast<char>(IAC));
    } else if (byte == CR) {
        // Enter as a client in the default mode sends it.
        out.wire.push_back('\0');
    }
}

client_stream encode(const std::uint8_t* data, std::size_t size) {
    client_stream out;
    std::size_t i = 0;
    auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        switch (next() % 4) {
        case 0: put_typed(next(), out); break;
        case 1:
            out.wire += {static_cast<char>(IAC), static_cast<char>(WILL + next() % 4),
                         static_cast<char>(next())};
            break;
        case 2: {
            out.wire += {static_cast<char>(IAC), static_cast<char>(SB)};
            // The option, then its parameters, each 255 doubled.
            for (int length = 1 + next() % 32; length > 0; --length) {
                std::uint8_t byte = next();
                out.wire.push_back(static_cast<char>(byte));
                if (byte == IAC) {
                    out.wire.push_back(static_cast<char>(IAC));
                }
            }
            out.wire += {static_cast<char>(IAC), static_cast<char>(SE)};
            break;
        }
        default:
            // NOP, data mark, break, interrupt, ..., go ahead: no arguments.
            out.wire += {static_cast<char>(IAC), static_cast<char>(241 + next() % 9)};
            break;
        }
    }
    return out;
}

// Sends `wire` to a telnet line on a socket and returns what the program
// receives, after the client has hung up.
std::string through_the_line(const std::string& wire) {
    int pair[2];
    fuzz::require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "a socket pair");
    host::line_address address;
    std::string error;
    host::parse_line_address("fd:" + std::to_string(pair[0]) + ",telnet,nopace", address, error);
    std::unique_ptr<host::Line> line = host::open_line(address, error);
    fuzz::require(line != nullptr, "the line opens");
    auto& stream = static_cast<host::StreamLine&>(*line);
    std::string received;
    std::size_t sent = 0;
    bool closed = false;
    while (stream.connected()) {
        if (sent < wire.size()) {
            ssize_t n = ::send(pair[1], wire.data() + sent, wire.size() - sent, MSG_DONTWAIT);
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
        } else if (!closed) {
            ::shutdown(pair[1], SHUT_WR);
            closed = true;
        }
        line->service();
        fuzz::require(stream.queued_output() <= output_cap, "answers stay within the output cap");
        std::uint8_t byte;
        while (line->receive(byte)) {
            received.push_back(static_cast<char>(byte));
        }
    }
    ::close(pair[1]);
    return received;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    client_stream client = encode(data, size);
    fuzz::require(through_the_line(client.wire) == client.typed, "the typed bytes arrive whole and in order");
    std::string raw(reinterpret_cast<const char*>(data), size);
    fuzz::require(through_the_line(raw).size() <= size, "nothing is made up");
    return 0;
}
