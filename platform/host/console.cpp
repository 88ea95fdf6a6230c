#include "platform/host/console.h"

#include <langinfo.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

#include "platform/host/machine.h"
#include "platform/host/termination.h"

namespace host {

namespace {

// The terminal as we found it. Kept outside the object so that a signal
// handler can put it back.
termios saved_termios;
volatile sig_atomic_t raw_fd = -1;

void restore_saved_terminal() {
    if (raw_fd >= 0) tcsetattr(raw_fd, TCSAFLUSH, &saved_termios);
    raw_fd = -1;
}

termios raw_mode(termios t) {
    // No break-to-signal, no CR/NL mapping (Enter must arrive as 13), no
    // stripping of the eighth bit, no XON/XOFF: Ctrl-Q and Ctrl-S are keys.
    t.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF));
    // No echo, no line editing, no Ctrl-C/Ctrl-Z signals, no Ctrl-V.
    t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // Output processing stays as it was: a line feed from the program still
    // starts a new line, as DOS's text-mode output does.
    return t;
}

bool locale_is_utf8() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

void write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // A non-blocking terminal that is full: wait for room.
                fd_set writable;
                FD_ZERO(&writable);
                FD_SET(fd, &writable);
                select(fd + 1, nullptr, &writable, nullptr, nullptr);
                continue;
            }
            return;  // the screen is gone; nothing useful to do
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

}  // namespace

Console::Console(Machine& machine) : machine_(machine) {}

Console::~Console() {
    machine_.cancel(escape_event_);
    restore();
}

void Console::use_terminal(int in_fd, int out_fd, int err_fd) {
    terminal_ = true;
    in_fd_ = poll_fd_ = in_fd;
    out_fd_ = out_fd;
    err_fd_ = err_fd;
    install_end_handlers();
    termios t;
    if (tcgetattr(in_fd, &t) == 0) {
        saved_termios = t;
        decoder_ = KeyDecoder(static_cast<std::uint8_t>(t.c_cc[VERASE]));
        termios raw = raw_mode(t);
        if (tcsetattr(in_fd, TCSAFLUSH, &raw) == 0) {
            raw_fd = in_fd;
            restore_at_any_end(restore_saved_terminal);
        }
    }
    utf8_ = isatty(out_fd) && locale_is_utf8();
}

void Console::restore() { restore_saved_terminal(); }

void Console::service() {
    if (poll_fd_ < 0) return;
    char buffer[256];
    ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
    if (n > 0) {
        decode(std::string_view(buffer, static_cast<std::size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of input (a pipe that ran dry): stop polling it, or every wait
        // would return at once.
        poll_fd_ = -1;
    }
}

std::uint8_t Console::take_key() {
    if (keys_.empty()) return 0;
    auto key = static_cast<std::uint8_t>(keys_.front());
    keys_.erase(0, 1);
    return key;
}

void Console::type(std::string_view terminal_bytes) { decode(terminal_bytes); }

void Console::press(std::string_view pc_keys) { keys_.append(pc_keys); }

void Console::set_erase_char(std::uint8_t erase) { decoder_ = KeyDecoder(erase); }

void Console::decode(std::string_view bytes) {
    for (char b : bytes) decoder_.feed(static_cast<std::uint8_t>(b), keys_);
    arm_escape_timeout();
}

void Console::arm_escape_timeout() {
    machine_.cancel(escape_event_);
    escape_event_ = 0;
    if (!decoder_.in_sequence()) return;
    escape_event_ = machine_.schedule(machine_.now() + escape_timeout, [this] {
        escape_event_ = 0;
        decoder_.time_out(keys_);
    });
}

void Console::write(const char* bytes, std::size_t count) {
    if (!terminal_) {
        output_.append(bytes, count);
        return;
    }
    if (!utf8_) {
        write_all(out_fd_, bytes, count);
        return;
    }
    std::string converted;
    cp437_.convert(bytes, count, converted);
    write_all(out_fd_, converted.data(), converted.size());
}

void Console::write_error(const char* bytes, std::size_t count) {
    if (!terminal_) {
        errors_.append(bytes, count);
        return;
    }
    write_all(err_fd_, bytes, count);
}

void Console::clear_captured() {
    output_.clear();
    errors_.clear();
}

}  // namespace host
