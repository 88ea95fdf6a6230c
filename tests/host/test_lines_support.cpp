/*
 * Drives a host line from a test and talks to its far end over plain descriptors. The line side
 * repeats service, check and wait, because received bytes are collected only after the line has
 * been serviced; the descriptor side polls before each read. Both share one time budget: 100
 * passes of 50 ms, or 5000 ms.
 */
#include "tests/host/test_lines_support.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace line_test {

namespace {
constexpr int passes = 100;
constexpr int pass_wait_ms = 50;
}  // namespace

bool service_until(host::Line& line, const std::function<bool()>& done) {
    for (int pass = 0; pass < passes; ++pass) {
        line.service();
        if (done()) {
            return true;
        }
        // A line without a descriptor gives a negative one; poll then gets zero entries and simply
        // sleeps the 50 ms.
        pollfd waiting{line.poll_fd(), POLLIN, 0};
        poll(&waiting, waiting.fd >= 0 ? 1 : 0, pass_wait_ms);
    }
    return done();
}

std::string receive(host::Line& line, std::size_t count) {
    std::string got;
    // The condition itself drains the line into `got` on each check, so the result can hold more
    // than `count` bytes.
    service_until(line, [&] {
        for (std::uint8_t byte; line.receive(byte);) {
            got += static_cast<char>(byte);
        }
        return got.size() >= count;
    });
    return got;
}

void send(host::Line& line, const std::string& bytes) {
    for (char byte : bytes) {
        line.send(static_cast<std::uint8_t>(byte));
    }
    // As the machine does before it waits.
    line.flush();
}

std::string read_fd(int fd, std::size_t count) {
    std::string got;
    while (got.size() < count) {
        pollfd waiting{fd, POLLIN, 0};
        // The 5000 ms limit starts afresh for each read, so a slow but steady sender is not cut
        // off.
        if (poll(&waiting, 1, passes * pass_wait_ms) != 1) {
            break;
        }
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void write_fd(int fd, const std::string& bytes) {
    // A short write fails too. The assertion returns only from this helper, so the calling test
    // goes on.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool sees_end_of_file(int fd) {
    for (int pass = 0; pass < passes; ++pass) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, pass_wait_ms) == 1) {
            char byte;
            // Pending data is discarded one byte per pass until the end shows; a read error also
            // counts as the end.
            ssize_t n = read(fd, &byte, 1);
            if (n <= 0) {
                return true;
            }
        }
    }
    return false;
}

int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int listen_loopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one, which getsockname then reports.
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(fd, 4);
    socklen_t length = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
    return fd;
}

}  // namespace line_test
