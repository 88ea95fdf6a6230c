#include "platform/host/lines/line_backends.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host/dos_services/termination.h"

namespace host {

namespace {

// Leave the rest in the kernel until the UART has taken these.
constexpr std::size_t max_queued_input = 1 << 16;
constexpr std::size_t chunk = 4096;
constexpr std::uint8_t IAC = 255;
constexpr std::uint8_t WILL = 251;
// A caller that sends without pause must not keep the program from running
// (a signal, the inactivity end): one service takes at most this many
// reads, and the rest waits in the kernel for the next.
constexpr int max_reads_per_service = 16;
// At the end, how long a reader that is slow to take the last bytes (the
// closing message) is waited for.
constexpr int finish_wait_ms = 2000;
constexpr int finish_passes = 20;
// How often output the host refused is tried again.
constexpr long retry_interval_ns = 10'000'000;

}  // namespace

StreamLine::StreamLine(int fd, bool telnet, bool paced, std::size_t output_cap, bool telnet_greets)
    : telnet_(telnet), telnet_greets_(telnet_greets), paced_(paced), output_cap_(output_cap) {
    if (fd >= 0) {
        connect(fd);
    }
}

StreamLine::~StreamLine() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (out_fd_ >= 0) {
        ::close(out_fd_);
    }
    if (timer_fd_ >= 0) {
        ::close(timer_fd_);
    }
}

void StreamLine::set_blocked(bool blocked) {
    if (blocked == blocked_) {
        return;
    }
    if (timer_fd_ < 0) {
        timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    }
    itimerspec period{};
    if (blocked) {
        period.it_interval.tv_nsec = retry_interval_ns;
        period.it_value.tv_nsec = retry_interval_ns;
    }
    timerfd_settime(timer_fd_, 0, &period, nullptr);
    blocked_ = blocked && timer_fd_ >= 0;
}

void StreamLine::note_news() {
    news_ = true;
    ring_doorbell();
}

bool StreamLine::take_news() {
    const bool news = news_;
    news_ = false;
    return news;
}

void StreamLine::connect(int fd) {
    fd_ = fd;
    note_news();
    // The door answers a caller's key with a few small writes; batching
    // them behind a delayed ACK would make every answer lag by ~40 ms.
    // On a descriptor that is no TCP socket this fails, harmlessly.
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    filter_ = TelnetFilter{};
    input_.clear();
    std::deque<std::uint8_t> held;
    if (hold_output_for_first_caller_) {
        held.swap(output_);
        hold_output_for_first_caller_ = false;
    }
    output_.clear();
    unit_rest_ = 0;
    if (telnet_ && telnet_greets_) {
        TelnetFilter::greet(output_);
    }
    output_.insert(output_.end(), held.begin(), held.end());
    flush_output();
}

void StreamLine::hang_up() {
    if (fd_ < 0) {
        return;
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
    if (out_fd_ >= 0) {
        ::close(out_fd_);
        out_fd_ = -1;
    }
    output_.clear();
    unit_rest_ = 0;
    set_blocked(false);
    note_news();
}

void StreamLine::service() {
    note_news();
    if (blocked_) {
        std::uint64_t expirations;
        ssize_t ignored = ::read(timer_fd_, &expirations, sizeof expirations);
        (void)ignored;
    }
    if (fd_ >= 0) {
        flush_output();
    }
    if (fd_ >= 0) {
        read_input(true);
    }
}

void StreamLine::flush_output() {
    while (fd_ >= 0 && !output_.empty()) {
        std::uint8_t buffer[chunk];
        std::size_t count = 0;
        for (auto it = output_.begin(); it != output_.end() && count < chunk; ++it) {
            buffer[count++] = *it;
        }
        ssize_t written = write_some(buffer, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                hang_up();
            } else {
                set_blocked(true);
            }
            return;
        }
        note_written(static_cast<std::size_t>(written));
        output_.erase(output_.begin(), output_.begin() + written);
    }
    set_blocked(false);
}

// IAC IAC, IAC and a verb with its option, IAC and a command; on a raw
// line every byte stands alone.
std::size_t StreamLine::unit_length(std::size_t at) const {
    if (!telnet_ || output_[at] != IAC || at + 1 >= output_.size()) {
        return 1;
    }
    return output_[at + 1] >= WILL && output_[at + 1] != IAC ? 3 : 2;
}

void StreamLine::note_written(std::size_t written) {
    std::size_t end = unit_rest_;
    while (end < written) {
        end += unit_length(end);
    }
    unit_rest_ = end - written;
}

// False when nothing can go: all that is queued finishes a unit begun.
bool StreamLine::drop_oldest_unit() {
    if (unit_rest_ >= output_.size()) {
        return false;
    }
    const auto at = output_.begin() + static_cast<std::ptrdiff_t>(unit_rest_);
    const std::size_t length = std::min(unit_length(unit_rest_), output_.size() - unit_rest_);
    output_.erase(at, at + static_cast<std::ptrdiff_t>(length));
    return true;
}

// A socket the BBS handed over shares its file status flags with the BBS:
// asking for a non-blocking read per call leaves them as the BBS set them.
// Every other descriptor is our own, opened non-blocking.
ssize_t StreamLine::read_some(std::uint8_t* buffer, std::size_t size) {
    if (socket_) {
        ssize_t got = ::recv(fd_, buffer, size, MSG_DONTWAIT);
        if (got >= 0 || errno != ENOTSOCK) {
            return got;
        }
        socket_ = false;
    }
    return ::read(fd_, buffer, size);
}

// The same for writing; a descriptor found to be no socket is written with
// write() from then on, so that a tty costs one system call per flush.
ssize_t StreamLine::write_some(const std::uint8_t* buffer, std::size_t size) {
    if (socket_) {
        ssize_t sent = ::send(output_fd(), buffer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0 || errno != ENOTSOCK) {
            return sent;
        }
        socket_ = false;
    }
    return ::write(output_fd(), buffer, size);
}

void StreamLine::read_input(bool zero_is_end) {
    for (int pass = 0; pass < max_reads_per_service && fd_ >= 0 && input_.size() < max_queued_input; ++pass) {
        std::uint8_t buffer[chunk];
        ssize_t got = read_some(buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (got < 0 || (got == 0 && zero_is_end)) {
            hang_up();
            return;
        }
        if (got == 0) {
            return;
        }
        if (telnet_) {
            take_telnet(buffer, static_cast<std::size_t>(got));
        } else {
            input_.insert(input_.end(), buffer, buffer + got);
        }
    }
}

// Our answers to the client's negotiation count against the output cap
// like everything else we send: a client that asks and asks and never
// reads has its answers dropped instead of growing our memory.
void StreamLine::take_telnet(const std::uint8_t* bytes, std::size_t count) {
    std::deque<std::uint8_t> answers;
    for (std::size_t i = 0; i < count; ++i) {
        filter_.take(bytes[i], input_, answers);
    }
    if (answers.empty()) {
        return;
    }
    if (output_.size() + answers.size() <= output_cap_) {
        output_.insert(output_.end(), answers.begin(), answers.end());
    }
    flush_output();
}

// A signal ends the door at once: what the far end has not taken by then
// is dropped rather than waited for.
void StreamLine::finish() {
    if (ending_on_request()) {
        flush_output();
        return;
    }
    for (int pass = 0; pass < finish_passes && fd_ >= 0 && !output_.empty(); ++pass) {
        pollfd room{output_fd(), POLLOUT, 0};
        ::poll(&room, 1, finish_wait_ms / finish_passes);
        flush_output();
    }
}

// The retry timer stands in for the descriptor while output is refused,
// and it is always taken.
bool StreamLine::wants_input() const {
    return blocked_ || input_.size() < max_queued_input;
}

bool StreamLine::receive(std::uint8_t& byte) {
    if (input_.empty()) {
        return false;
    }
    byte = input_.front();
    input_.pop_front();
    return true;
}

void StreamLine::send(std::uint8_t byte) {
    if (fd_ < 0 && !hold_output_for_first_caller_) {
        return;
    }
    while (output_.size() >= output_cap_ && drop_oldest_unit()) {
    }
    if (telnet_) {
        TelnetFilter::put(byte, output_);
    } else {
        output_.push_back(byte);
    }
}

void StreamLine::flush() {
    // While the host refuses output, the retry timer sends it: a failing
    // write at every wait would cost a system call each.
    if (!blocked_) {
        flush_output();
    }
}

modem_inputs StreamLine::inputs() const {
    bool up = connected();
    return modem_inputs{up, up, up, false};
}

void StreamLine::set_outputs(bool dtr, bool) {
    // Only a falling edge hangs up: a UART reset that writes MCR = 0 before
    // the program ever raised DTR must not drop the caller the BBS handed us.
    if (dtr_ && !dtr) {
        hang_up();
    }
    dtr_ = dtr;
}

}  // namespace host
