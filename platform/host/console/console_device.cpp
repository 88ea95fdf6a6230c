#include "platform/host/console/console_device.h"

#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "platform/host/dos_services/termination.h"
#include "platform/host/time/event_clock.h"

namespace host {

namespace {

// The terminal as we found it, and what the end must still write on it.
// Kept outside the object so that a signal handler can put it back.
termios saved_termios;
volatile sig_atomic_t raw_fd = -1;

// Messages for the error stream from before the first screen: the screen
// wipes them, so they are written again once the terminal is back.
char early_errors[4096];
volatile sig_atomic_t early_errors_length = 0;
// The error stream to write them to again; -1 until a screen was drawn.
volatile sig_atomic_t replay_fd = -1;
// The screen's descriptor while the program's last output left the cursor
// inside a line: the end starts a new one, so that the shell's prompt
// does not follow the closing message on the same line.
volatile sig_atomic_t unfinished_line_fd = -1;

void write_all(int fd, const char* bytes, std::size_t count);

void restore_saved_terminal() {
    if (raw_fd >= 0) tcsetattr(raw_fd, TCSAFLUSH, &saved_termios);
    raw_fd = -1;
    if (unfinished_line_fd >= 0) write_all(unfinished_line_fd, "\r\n", 2);
    unfinished_line_fd = -1;
    if (replay_fd >= 0 && early_errors_length > 0) {
        write_all(replay_fd, early_errors, static_cast<std::size_t>(early_errors_length));
    }
    replay_fd = -1;
    early_errors_length = 0;
}

void keep_early_error(const char* bytes, std::size_t count) {
    std::size_t used = static_cast<std::size_t>(early_errors_length);
    std::size_t room = sizeof early_errors - used;
    if (count + 1 > room) return;  // a flood of messages: the first ones are kept
    std::memcpy(early_errors + used, bytes, count);
    used += count;
    if (bytes[count - 1] != '\n') early_errors[used++] = '\n';
    early_errors_length = static_cast<sig_atomic_t>(used);
}

// "2026-12-24 17:05:09 [4711] " in local time, with the process: the
// lines of several nodes sharing one log tell their sessions apart.
std::string time_stamp() {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s [%ld] ", when, static_cast<long>(getpid()));
    return text;
}

termios raw_mode(termios t) {
    // No break-to-signal, no CR/NL mapping (Enter must arrive as 13), no
    // stripping of the eighth bit, no XON/XOFF: Ctrl-Q and Ctrl-S are keys.
    t.c_iflag &= static_cast<tcflag_t>(
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF));
    // No echo, no line editing, no Ctrl-C/Ctrl-Z signals, no Ctrl-V.
    t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // Output processing stays as it was: a line feed from the program still
    // starts a new line, as DOS's text-mode output does.
    return t;
}

bool names_utf8(const char* locale) {
    for (const char* at = locale; *at != '\0'; ++at) {
        if (strncasecmp(at, "utf-8", 5) == 0 || strncasecmp(at, "utf8", 4) == 0) return true;
    }
    return false;
}

// The locale the user asked for decides, whether or not it is installed
// here (a UTF-8 terminal on a machine with only the C locale is common):
// the first of LC_ALL, LC_CTYPE and LANG that is set, as the C library
// would pick it. A name without a code set is asked of the C library.
bool locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            if (names_utf8(value)) return true;
            break;
        }
    }
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

// Async-signal-safe: the end of the process writes through it too.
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

// A message written to `err` is on the screen `out` draws: both are the
// same terminal device.
bool same_terminal(int out, int err) {
    struct stat screen, errors;
    return isatty(err) && fstat(out, &screen) == 0 && fstat(err, &errors) == 0 &&
           screen.st_rdev == errors.st_rdev;
}

}  // namespace

Console::Console(EventClock& clock) : clock_(clock) {}

Console::~Console() {
    clock_.cancel(escape_event_);
    restore();
    if (log_fd_ >= 0) ::close(log_fd_);
}

void Console::start_error_stream(int err_fd) {
    terminal_ = true;
    err_fd_ = err_fd;
    screen_written_ = false;
    early_errors_length = 0;
    install_end_handlers();
    restore_at_any_end(restore_saved_terminal);
    open_log(std::getenv("ORNAVEL_LOG"));
}

void Console::use_error_stream_only(int err_fd) {
    start_error_stream(err_fd);
    in_fd_ = poll_fd_ = out_fd_ = -1;
    out_is_terminal_ = errors_on_screen_ = utf8_ = false;
}

void Console::use_terminal(int in_fd, int out_fd, int err_fd) {
    start_error_stream(err_fd);
    in_fd_ = poll_fd_ = in_fd;
    out_fd_ = out_fd;
    termios t;
    if (tcgetattr(in_fd, &t) == 0) {
        saved_termios = t;
        decoder_ = KeyDecoder(static_cast<std::uint8_t>(t.c_cc[VERASE]));
        termios raw = raw_mode(t);
        if (tcsetattr(in_fd, TCSAFLUSH, &raw) == 0) {
            raw_fd = in_fd;
        }
    }
    out_is_terminal_ = isatty(out_fd);
    errors_on_screen_ = out_is_terminal_ && same_terminal(out_fd, err_fd);
    utf8_ = out_is_terminal_ && locale_is_utf8();
    screen_ = PcAnsiFilter(utf8_);
}

void Console::restore() {
    restore_saved_terminal();
}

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
    if (!key_waiting()) return 0;
    const auto key = static_cast<std::uint8_t>(keys_[next_key_++]);
    if (next_key_ == keys_.size()) {
        keys_.clear();
        next_key_ = 0;
    }
    return key;
}

void Console::type(std::string_view terminal_bytes) {
    decode(terminal_bytes);
}

void Console::press(std::string_view pc_keys) {
    keys_.append(pc_keys);
}

void Console::decode(std::string_view bytes) {
    for (char b : bytes)
        decoder_.feed(static_cast<std::uint8_t>(b), keys_);
    arm_escape_timeout();
}

void Console::arm_escape_timeout() {
    clock_.cancel(escape_event_);
    escape_event_ = 0;
    if (!decoder_.in_sequence()) return;
    escape_event_ = clock_.schedule(clock_.now() + escape_timeout, [this] {
        escape_event_ = 0;
        decoder_.time_out(keys_);
    });
}

// Captured output is taken here and nothing else is set up for it: a test
// writes to the console thousands of times a run.
void Console::write(const char* bytes, std::size_t count) {
    if (!terminal_) {
        output_.append(bytes, count);
        return;
    }
    write_to_terminal(bytes, count);
}

void Console::write_to_terminal(const char* bytes, std::size_t count) {
    if (count == 0 || out_fd_ < 0) return;
    screen_written_ = true;
    replay_fd = errors_on_screen_ ? err_fd_ : -1;
    unfinished_line_fd = out_is_terminal_ && bytes[count - 1] != '\n' ? out_fd_ : -1;
    std::string shown;
    screen_.convert(bytes, count, shown);
    write_all(out_fd_, shown.data(), shown.size());
}

void Console::write_error(const char* bytes, std::size_t count) {
    if (!terminal_) {
        errors_.append(bytes, count);
        return;
    }
    if (count == 0) return;
    write_all(err_fd_, bytes, count);
    if (!screen_written_) keep_early_error(bytes, count);
    log(bytes, count);
}

void Console::open_log(const char* path) {
    if (log_fd_ >= 0) ::close(log_fd_);
    log_fd_ = -1;
    if (path == nullptr || *path == '\0') return;
    log_fd_ = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log_fd_ < 0) {
        std::string complaint = std::string("ORNAVEL_LOG: cannot open ") + path + ": " + std::strerror(errno);
        write_error(complaint.data(), complaint.size());
    }
}

void Console::write_log_line(const char* text, std::size_t count) {
    if (!terminal_) {
        logged_.append(text, count).push_back('\n');
        return;
    }
    log(text, count);
}

// One line per message, even one written without a line end, in one
// write: O_APPEND keeps the lines of several doors on one log whole.
void Console::log(const char* bytes, std::size_t count) {
    if (log_fd_ < 0) return;
    std::string line = time_stamp();
    line.append(bytes, count);
    if (line.back() != '\n') line.push_back('\n');
    write_all(log_fd_, line.data(), line.size());
}

bool Console::screen_fits() {
    if (terminal_ && out_fd_ < 0) {
        if (!no_screen_said_) {
            static const char why[] =
                "The local console is off while the caller is on standard input and output.\n";
            write_error(why, sizeof why - 1);
            no_screen_said_ = true;
        }
        return false;
    }
    winsize size{};
    if (!terminal_ || ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return true;
    return size.ws_col >= 80 && size.ws_row >= 25;
}

void Console::clear_captured() {
    output_.clear();
    errors_.clear();
    logged_.clear();
}

}  // namespace host
