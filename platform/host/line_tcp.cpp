/*
 * Accepts callers from a listening TCP socket and hands the connected one to the stream code
 * beneath, which moves its bytes. A caller who arrives while another is connected is closed at
 * once.
 */
#include "platform/host/line_backends.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host {

TcpListenLine::TcpListenLine(int listen_fd, bool telnet, bool paced)
    : StreamLine(-1, telnet, paced), listen_fd_(listen_fd) {
    hold_output_for_first_caller_ = true;
}

TcpListenLine::~TcpListenLine() { ::close(listen_fd_); }

void TcpListenLine::service() {
    int caller;
    // The listening socket must be non-blocking: the loop takes waiting callers until accept4
    // fails, and would otherwise stall the program here.
    while ((caller = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
        if (connected()) {
            ::close(caller);
        } else {
            connect(caller);
        }
    }
    StreamLine::service();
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
