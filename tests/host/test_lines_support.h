// Helpers for the line tests: bounded waits on real descriptors (they end
// by themselves if the other side never answers) and loopback sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/pc/line.h"

namespace line_test {

// Services `line` until `done` holds, waiting on its descriptor between
// passes; gives up after a few seconds. Returns `done()`.
bool service_until(host::Line& line, const std::function<bool()>& done);
// Everything `line` has received, after servicing it until `count` bytes
// are there (or the bounded wait ends).
std::string receive(host::Line& line, std::size_t count);
// Sends `bytes` and flushes them, as the UART and the machine would.
void send(host::Line& line, const std::string& bytes);

// Reads from `fd` until `count` bytes came or the far end is quiet for a
// while; returns what came.
std::string read_fd(int fd, std::size_t count);
void write_fd(int fd, const std::string& bytes);
// True when `fd`'s far end closed (a read returns end of file).
bool sees_end_of_file(int fd);

// A TCP client connected to 127.0.0.1:`port`; -1 on failure.
int connect_loopback(int port);
// A listening socket on 127.0.0.1 and its port.
int listen_loopback(int& port);

}  // namespace line_test
