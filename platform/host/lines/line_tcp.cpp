#include "platform/host/lines/line_backends.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host {

TcpListenLine::TcpListenLine(int listen_fd, bool telnet, bool paced)
    : StreamLine(-1, telnet, paced), listen_fd_(listen_fd) {
    hold_output_for_first_caller_ = true;
}

TcpListenLine::~TcpListenLine() {
    stop_listening();
}

// One caller per run: once the call is answered nobody else may reach the
// session, during the call or after it, so the listening socket goes. A
// connection the kernel had already queued is reset by that close, with
// nothing sent.
void TcpListenLine::service() {
    if (listen_fd_ >= 0) {
        int caller = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (caller >= 0) {
            stop_listening();
            connect(caller);
        }
    }
    StreamLine::service();
}

void TcpListenLine::stop_listening() {
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
}

int TcpListenLine::local_port() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace host
