// The caller on standard input and output: what a BBS that runs native
// doors gives, and what inetd, systemd's socket activation and socat's
// EXEC give a program of theirs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/lines/line_backends.h"

namespace host {

namespace {

constexpr int stdin_fd = 0;
constexpr int stdout_fd = 1;

bool same_file(int a, int b) {
    struct stat first, second;
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Reads one end of a pipe pair and writes the other, each through a
// private reopening: the launcher's descriptors keep their flags.
class PipePairLine : public StreamLine {
public:
    PipePairLine(int in, int out, bool telnet, bool paced) : StreamLine(-1, telnet, paced) {
        out_fd_ = out;
        connect(in);
    }
};

bool fail(std::string& error, const char* what) {
    error = std::string("cannot use stdio: ") + what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

std::unique_ptr<Line> open_stdio(const line_address& address, std::string& error) {
    if (same_file(stdin_fd, stdout_fd)) {
        line_address on_stdin = address;
        on_stdin.type = line_address::kind::descriptor;
        on_stdin.fd = stdin_fd;
        return open_descriptor(on_stdin, error);
    }
    int in = private_reopen(stdin_fd, O_RDONLY);
    if (in < 0) {
        fail(error, "standard input");
        return nullptr;
    }
    int out = private_reopen(stdout_fd, O_WRONLY);
    if (out < 0) {
        fail(error, "standard output");
        ::close(in);
        return nullptr;
    }
    return std::make_unique<PipePairLine>(in, out, address.telnet, address.paced);
}

}  // namespace host
