#include "platform/host/lines/line_backends.h"
#include "platform/host/lines/line_utf8.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// How long opening a tcp: line may hold up the program before it gives up.
constexpr int connect_timeout_ms = 5000;

std::string describe(const line_address& address) {
    return address.host + ":" + address.port;
}

bool fail(std::string& error, const std::string& what, int code) {
    error = what + ": " + std::strerror(code);
    return false;
}

addrinfo* look_up(const line_address& address, bool passive, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    int status = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
    if (status != 0) {
        error = "cannot find " + describe(address) + ": " + gai_strerror(status);
        return nullptr;
    }
    return found;
}

// Connects `fd` to `to`, waiting at most connect_timeout_ms; 0 or an errno.
int connect_within_timeout(int fd, const addrinfo& to) {
    if (::connect(fd, to.ai_addr, to.ai_addrlen) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS) {
        return errno;
    }
    pollfd waiting{fd, POLLOUT, 0};
    if (::poll(&waiting, 1, connect_timeout_ms) != 1) {
        return ETIMEDOUT;
    }
    int code = 0;
    socklen_t length = sizeof code;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length);
    return code;
}

// Tries each address the name resolves to, with a fresh socket, until
// `ready(fd, address)` returns 0; then that socket is the result. Otherwise
// -1, with `error` saying "<failure> host:port: <last errno>".
template <typename Ready>
int first_ready_socket(const line_address& address, bool passive, const char* failure, std::string& error,
                       Ready ready) {
    addrinfo* found = look_up(address, passive, error);
    if (found == nullptr) {
        return -1;
    }
    int code = 0;
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            code = errno;
            continue;
        }
        code = ready(fd, *at);
        if (code == 0) {
            freeaddrinfo(found);
            return fd;
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    fail(error, std::string(failure) + " " + describe(address), code);
    return -1;
}

int listen_on(int fd, const addrinfo& at) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, at.ai_addr, at.ai_addrlen) == 0 && ::listen(fd, 4) == 0) {
        return 0;
    }
    return errno;
}

std::unique_ptr<Line> open_listener(const line_address& address, std::string& error) {
    int fd = first_ready_socket(address, true, "cannot listen on", error, listen_on);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<TcpListenLine>(fd, address.telnet, address.paced);
}

std::unique_ptr<Line> open_connection(const line_address& address, std::string& error) {
    int fd = first_ready_socket(address, false, "cannot connect to", error, connect_within_timeout);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<StreamLine>(fd, address.telnet, address.paced);
}

std::unique_ptr<Line> open_tty(const line_address& address, std::string& error) {
    // Non-blocking: without it, opening a modem port waits for carrier.
    int fd = ::open(address.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(error, "cannot open " + address.path, errno);
        return nullptr;
    }
    // A second door or a terminal program on the same device would take
    // the caller's keys and mix its bytes into the session.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = "cannot open " + address.path + ": in use by another program";
        ::close(fd);
        return nullptr;
    }
    // The door's close must not hang the caller up, whatever HUPCL was.
    if (!TtyLine::make_raw(fd, true)) {
        fail(error, "cannot use " + address.path, errno);
        ::close(fd);
        return nullptr;
    }
    TtyLine::refuse_other_openers(fd);
    return std::make_unique<TtyLine>(fd, address.telnet, address.paced);
}

bool is_socket(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

// The BBS's descriptor keeps its flags even if the door is killed.
int private_reopen(int fd, int flags) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), (flags & O_ACCMODE) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// The BBS's descriptor is shared with the BBS: nothing of it that the BBS
// can see is changed. A socket is read and written with non-blocking
// calls; a tty or pipe is reached through a private reopening; a tty's
// settings, which belong to the device, are given back at the end.
std::unique_ptr<Line> open_descriptor(const line_address& address, std::string& error) {
    std::string name = "fd:" + std::to_string(address.fd);
    int flags = fcntl(address.fd, F_GETFL);
    if (flags < 0) {
        fail(error, "cannot use " + name, errno);
        return nullptr;
    }
    fcntl(address.fd, F_SETFD, FD_CLOEXEC);
    if (is_socket(address.fd)) {
        return std::make_unique<StreamLine>(address.fd, address.telnet, address.paced,
                                            StreamLine::default_output_cap, address.telnet_greets);
    }
    int own = private_reopen(address.fd, flags);
    if (own < 0) {
        fail(error, "cannot use " + name, errno);
        return nullptr;
    }
    if (isatty(own)) {
        if (!TtyLine::make_raw(own, false)) {
            fail(error, "cannot use " + name, errno);
            ::close(own);
            return nullptr;
        }
        return std::make_unique<TtyLine>(own, address.telnet, address.paced);
    }
    return std::make_unique<StreamLine>(own, address.telnet, address.paced, StreamLine::default_output_cap,
                                        address.telnet_greets);
}

namespace {

std::unique_ptr<Line> open_backend(const line_address& address, std::string& error) {
    switch (address.type) {
    case line_address::kind::none: return std::make_unique<NoneLine>(address.paced);
    case line_address::kind::tty: return open_tty(address, error);
    case line_address::kind::tcp_listen: return open_listener(address, error);
    case line_address::kind::tcp_connect: return open_connection(address, error);
    case line_address::kind::descriptor: return open_descriptor(address, error);
    case line_address::kind::stdio: return open_stdio(address, error);
    }
    error = "unknown line type";
    return nullptr;
}

}  // namespace

std::unique_ptr<Line> open_line(const line_address& address, std::string& error) {
    std::unique_ptr<Line> line = open_backend(address, error);
    if (line && address.utf8) {
        line = std::make_unique<Utf8Line>(std::move(line));
    }
    return line;
}

}  // namespace host
