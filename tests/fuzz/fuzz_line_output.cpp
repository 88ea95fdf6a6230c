// The program's output through a line, raw or telnet, to a caller who
// reads when and as much as the input says: a socket that refuses writes
// once its small buffer is full, with an output cap small enough to be
// passed, or a host tty (a pty), whose queue is small too. The caller gets the program's bytes in order: all
// of them while nothing had to be dropped, and never a byte the program did not send; a telnet caller decodes
// the same bytes and sees no command but the line's greeting. The queue stays within the cap.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/host/lines/line_backends.h"

namespace {

constexpr std::size_t output_cap = 512;
constexpr std::uint8_t IAC = 255, WILL = 251, DO = 253, OPTION_ECHO = 1, SUPPRESS_GO_AHEAD = 3;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void require(bool holds, const char* what) {
    if (!holds) broken(what);
}

// What a telnet client makes of the stream: the data, with every command
// it carried checked against the greeting.
std::string telnet_data(const std::string& wire) {
    std::string data;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(wire[i]);
        if (byte != IAC) {
            data.push_back(wire[i]);
            continue;
        }
        require(i + 1 < wire.size(), "no IAC at the end");
        const auto verb = static_cast<std::uint8_t>(wire[i + 1]);
        if (verb == IAC) {
            data.push_back(wire[i]);
            ++i;
            continue;
        }
        require(i + 2 < wire.size(), "a command whole");
        const auto option = static_cast<std::uint8_t>(wire[i + 2]);
        require((verb == WILL && (option == OPTION_ECHO || option == SUPPRESS_GO_AHEAD)) ||
                    (verb == DO && option == SUPPRESS_GO_AHEAD),
                "no command but the greeting");
        i += 2;
    }
    return data;
}

bool in_order_within(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (char byte : part) {
        at = whole.find(byte, at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return true;
}

void read_available(int fd, std::size_t most, std::string& wire) {
    char buffer[4096];
    while (most > 0) {
        const ssize_t got = ::read(fd, buffer, most < sizeof buffer ? most : sizeof buffer);
        if (got <= 0) return;
        wire.append(buffer, static_cast<std::size_t>(got));
        most -= static_cast<std::size_t>(got);
    }
}

struct connection {
    std::unique_ptr<host::StreamLine> line;
    int caller = -1;  // the far end, non-blocking
};

connection over_a_socket(bool telnet) {
    int pair[2];
    require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "a socket pair");
    int small = 1;  // the kernel makes it its smallest
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    fcntl(pair[1], F_SETFL, O_NONBLOCK);
    return {std::make_unique<host::StreamLine>(pair[0], telnet, true, output_cap), pair[1]};
}

connection over_a_tty(bool telnet) {
    int master = -1;
    int slave = -1;
    require(openpty(&master, &slave, nullptr, nullptr, nullptr) == 0, "a pty");
    require(host::TtyLine::make_raw(slave, true), "the pty made raw");
    fcntl(slave, F_SETFL, O_NONBLOCK);
    fcntl(master, F_SETFL, O_NONBLOCK);
    return {std::make_unique<host::TtyLine>(slave, telnet, true), master};
}

}  // namespace

// The first byte picks raw or telnet, and the line; then each step takes
// one byte to choose what happens and the bytes after it as its arguments.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool telnet = (data[0] & 1) != 0;
    const bool tty = (data[0] & 2) != 0;
    connection far = tty ? over_a_tty(telnet) : over_a_socket(telnet);
    host::StreamLine& line = *far.line;
    // The tty line keeps the default cap, which no input reaches.
    const std::size_t cap = tty ? host::StreamLine::default_output_cap : output_cap;

    std::string sent;
    std::string wire;
    bool may_have_dropped = false;
    std::size_t i = 1;
    auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        switch (next() % 4) {
        case 0:
            for (int count = 1 + next() % 64; count > 0 && i < size; --count) {
                const std::uint8_t byte = next();
                may_have_dropped = may_have_dropped || line.queued_output() + 2 > cap;
                line.send(byte);
                sent.push_back(static_cast<char>(byte));
                require(line.queued_output() <= cap + 1, "the queue stays within the cap");
            }
            break;
        case 1: line.flush(); break;
        case 2: read_available(far.caller, 16u * (1 + next()), wire); break;
        default: line.service(); break;
        }
    }
    for (int pass = 0; pass < 1000 && line.queued_output() > 0; ++pass) {
        read_available(far.caller, SIZE_MAX, wire);
        line.service();
    }
    read_available(far.caller, SIZE_MAX, wire);
    require(line.queued_output() == 0, "everything queued goes out to a caller who reads");
    far.line.reset();
    ::close(far.caller);

    const std::string received = telnet ? telnet_data(wire) : wire;
    if (may_have_dropped) {
        require(in_order_within(received, sent), "what arrives was sent, in order");
    } else {
        require(received == sent, "everything arrives, in order");
    }
    return 0;
}
