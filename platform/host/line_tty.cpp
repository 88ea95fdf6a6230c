#include "platform/host/line_backends.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace host {

namespace {

struct speed_entry {
    unsigned bits_per_second;
    speed_t code;
};

constexpr speed_entry speeds[] = {
    {50, B50},     {75, B75},     {110, B110},     {134, B134},     {150, B150},     {200, B200},
    {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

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

}  // namespace

bool TtyLine::make_raw(int fd) {
    termios mode;
    if (tcgetattr(fd, &mode) != 0) {
        return false;
    }
    cfmakeraw(&mode);
    // CLOCAL: reads and writes work whatever carrier does; carrier is read
    // from the modem lines instead. No HUPCL: closing must not drop DTR and
    // with it the caller. No CRTSCTS: the line has no flow control.
    mode.c_cflag |= CLOCAL | CREAD;
    mode.c_cflag &= ~(HUPCL | CRTSCTS | CSTOPB | PARENB);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &mode) == 0;
}

TtyLine::TtyLine(int fd, bool telnet, bool paced) : StreamLine(fd, telnet, paced) { read_modem_inputs(); }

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
    if (!hung_up_ && fd_ >= 0) {
        flush_output();
        read_input(false);
        // In raw mode a read returns 0 whether or not the far side is
        // there; a pty slave learns that its master has gone from poll(),
        // and a read error closes the descriptor.
        pollfd status{fd_, POLLIN, 0};
        hung_up_ = fd_ < 0 || (::poll(&status, 1, 0) == 1 && (status.revents & (POLLHUP | POLLERR)) != 0);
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
