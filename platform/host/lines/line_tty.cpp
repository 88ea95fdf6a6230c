#include "platform/host/lines/line_backends.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/host/dos_services/termination.h"

namespace host {

namespace {

struct speed_entry {
    unsigned bits_per_second;
    speed_t code;
};

// clang-format off
constexpr speed_entry speeds[] = {
    {50, B50},     {75, B75},     {110, B110},     {134, B134},     {150, B150},     {200, B200},
    {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};
// clang-format on

// The standard speed closest to what the divisor latch gives (a divisor
// of 1047 is the PC's 110 bit/s, 115200/1047 = 110.03).
speed_t nearest_speed(unsigned bits_per_second) {
    const speed_entry* best = &speeds[0];
    for (const speed_entry& entry : speeds) {
        if (std::labs(long(entry.bits_per_second) - long(bits_per_second)) <
            std::labs(long(best->bits_per_second) - long(bits_per_second))) {
            best = &entry;
        }
    }
    return best->code;
}

constexpr int drain_wait_ms = 2000;
constexpr int drain_passes = 20;

// The settings each tty line had before the door made it raw, put back
// however the process ends. A tty's settings belong to the device, not to
// our descriptor: the BBS shares them and finds them as it left them.
struct saved_settings {
    volatile sig_atomic_t fd = -1;
    volatile sig_atomic_t exclusive = 0;
    termios mode{};
};
saved_settings saved[4];

void give_back(saved_settings& entry) {
    tcsetattr(entry.fd, TCSANOW, &entry.mode);
    if (entry.exclusive) ioctl(entry.fd, TIOCNXCL);
    entry.exclusive = 0;
}

void give_back_all_settings() {
    for (saved_settings& entry : saved) {
        if (entry.fd >= 0) give_back(entry);
    }
}

saved_settings* free_slot() {
    for (saved_settings& entry : saved) {
        if (entry.fd < 0) return &entry;
    }
    return nullptr;
}

// A caller's last bytes still in the device's queue would go out at the
// restored speed: let them leave first, for a bounded time.
void let_queued_output_leave(int fd) {
    for (int pass = 0; pass < drain_passes && !ending_on_request(); ++pass) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0) return;
        poll(nullptr, 0, drain_wait_ms / drain_passes);
    }
}

}  // namespace

bool TtyLine::make_raw(int fd, bool hupcl_stays_off) {
    termios mode;
    saved_settings* slot = free_slot();
    if (slot == nullptr) {
        errno = EMFILE;
        return false;
    }
    if (tcgetattr(fd, &mode) != 0) {
        return false;
    }
    slot->mode = mode;
    if (hupcl_stays_off) {
        slot->mode.c_cflag &= ~HUPCL;
    }
    slot->fd = fd;
    restore_at_any_end(give_back_all_settings);
    cfmakeraw(&mode);
    // CLOCAL: reads and writes work whatever carrier does; carrier is read
    // from the modem lines instead. No HUPCL: closing must not drop DTR and
    // with it the caller. No CRTSCTS: the line has no flow control.
    mode.c_cflag |= CLOCAL | CREAD;
    mode.c_cflag &= ~(HUPCL | CRTSCTS | CSTOPB | PARENB);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
        slot->fd = -1;
        return false;
    }
    return true;
}

void TtyLine::refuse_other_openers(int fd) {
    for (saved_settings& entry : saved) {
        if (entry.fd == fd && ioctl(fd, TIOCEXCL) == 0) entry.exclusive = 1;
    }
}

void TtyLine::give_back_settings(int fd) {
    for (saved_settings& entry : saved) {
        if (entry.fd == fd) {
            give_back(entry);
            entry.fd = -1;
        }
    }
}

TtyLine::TtyLine(int fd, bool telnet, bool paced) : StreamLine(fd, telnet, paced), settings_fd_(fd) {
    read_modem_inputs();
}

TtyLine::~TtyLine() {
    give_back_settings(settings_fd_);
}

void TtyLine::finish() {
    StreamLine::finish();
    if (fd_ >= 0) {
        let_queued_output_leave(fd_);
    }
    give_back_settings(settings_fd_);
}

void TtyLine::read_modem_inputs() {
    int bits = 0;
    if (hung_up_ || fd_ < 0) {
        inputs_ = {};
    } else if (ioctl(fd_, TIOCMGET, &bits) == 0) {
        inputs_ = modem_inputs{(bits & TIOCM_CAR) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CTS) != 0,
                               (bits & TIOCM_RNG) != 0};
    } else {
        // A pty has no modem lines: the far side is there until it closes.
        inputs_ = modem_inputs{true, true, true, false};
    }
}

void TtyLine::service() {
    note_news();
    if (!hung_up_ && fd_ >= 0) {
        flush_output();
        read_input(false);
        // In raw mode a read returns 0 whether or not the far side is
        // there; a pty slave learns that its master has gone from poll(),
        // and a read error closes the descriptor.
        pollfd status{fd_, POLLIN, 0};
        hung_up_ = fd_ < 0 || (::poll(&status, 1, 0) == 1 && (status.revents & (POLLHUP | POLLERR)) != 0);
        if (fd_ < 0) {
            // A read error closed the descriptor: its number must not be
            // taken for this line's later.
            give_back_settings(settings_fd_);
        }
    }
    read_modem_inputs();
}

void TtyLine::set_outputs(bool dtr, bool rts) {
    if (fd_ < 0) {
        return;
    }
    int dtr_bit = TIOCM_DTR;
    int rts_bit = TIOCM_RTS;
    // A pty refuses these; the line then simply has no modem outputs.
    ioctl(fd_, dtr ? TIOCMBIS : TIOCMBIC, &dtr_bit);
    ioctl(fd_, rts ? TIOCMBIS : TIOCMBIC, &rts_bit);
}

void TtyLine::set_speed(unsigned bits_per_second) {
    termios mode;
    if (fd_ < 0 || tcgetattr(fd_, &mode) != 0) {
        return;
    }
    speed_t code = nearest_speed(bits_per_second);
    cfsetispeed(&mode, code);
    cfsetospeed(&mode, code);
    tcsetattr(fd_, TCSANOW, &mode);
}

}  // namespace host
