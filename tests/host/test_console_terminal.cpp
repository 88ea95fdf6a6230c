// The console on a real terminal (a pty): raw mode while the program runs,
// the terminal as it was on every way out, keys read from the device and
// code page 437 shown as UTF-8.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/host/console/console_device.h"
#include "tests/support/sim_pc.h"

namespace {

class Pty : public ::testing::Test {
protected:
    Pty() {
        termios cooked{};
        cooked.c_iflag = ICRNL | IXON | BRKINT;
        cooked.c_oflag = OPOST | ONLCR;
        cooked.c_cflag = CS8 | CREAD;
        cooked.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
        cooked.c_cc[VERASE] = 127;
        cooked.c_cc[VMIN] = 1;
        if (openpty(&master, &slave, nullptr, &cooked, nullptr) != 0) ADD_FAILURE() << "no pty";
        before = modes();
    }
    ~Pty() override {
        close(master);
        close(slave);
    }
    termios modes() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    static bool same(const termios& a, const termios& b) {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
               a.c_cflag == b.c_cflag;
    }
    int master = -1, slave = -1;
    termios before{};
};

TEST_F(Pty, RawWhileInUseAndRestoredAfter) {
    {
        sim::SimPC pc;
        pc.machine().console().use_terminal(slave, slave, slave);
        termios raw = modes();
        EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | BRKINT), 0u) << "Ctrl-Q, Ctrl-S and Enter arrive as typed";
        EXPECT_EQ(pc.run([] { program_exit(0); }), 0);
        EXPECT_TRUE(same(modes(), before)) << "program_exit restores the terminal";
        pc.machine().console().use_terminal(slave, slave, slave);
    }
    EXPECT_TRUE(same(modes(), before)) << "so does the end of the machine";
}

TEST_F(Pty, KeysComeFromTheDeviceThroughTheTranslation) {
    sim::SimPC pc;
    pc.machine().console().use_terminal(slave, slave, slave);
    const char typed[] = "\x1b[3~\x7f\x11\x03\r";
    ASSERT_EQ(write(master, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
    std::string keys;
    for (int i = 0; i < 6; ++i)
        keys.push_back(static_cast<char>(read_key()));
    EXPECT_EQ(keys, std::string("\0S\b\x11\x03\r", 6));
}

// The console takes `pc`'s terminal as a UTF-8 one, whatever the
// environment of the test says.
void use_utf8_terminal(sim::SimPC& pc, int slave) {
    const char* old = std::getenv("LC_ALL");
    std::string saved = old ? old : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    pc.machine().console().use_terminal(slave, slave, slave);
    if (old) {
        setenv("LC_ALL", saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

TEST_F(Pty, OutputToAUtf8TerminalShowsCodePage437) {
    sim::SimPC pc;
    use_utf8_terminal(pc, slave);
    console_write("\xc9\xcd\xbb", 3);
    char got[32] = {};
    ssize_t n = read(master, got, sizeof got);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "╔═╗");
}

// Everything the terminal has shown so far.
std::string shown(int master) {
    std::string all;
    char got[4096];
    ssize_t n;
    while ((n = read(master, got, sizeof got)) > 0)
        all.append(got, static_cast<std::size_t>(n));
    return all;
}

TEST_F(Pty, AClearScreenHomesTheCursorAsOnThePc) {
    sim::SimPC pc;
    pc.machine().console().use_terminal(slave, slave, slave);
    console_write("ab\x1b[2Jc\x1b[", 9);
    console_write("2Jd\x1b[2K", 7);
    fcntl(master, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(shown(master), "ab\x1b[2J\x1b[Hc\x1b[2J\x1b[Hd\x1b[2K");
}

// A display file shown on the local screen (the colour preview) cannot
// retitle, reprogram or garble the sysop's terminal: what the PC would
// not obey is drawn or dropped, and the colours still come through.
TEST_F(Pty, ADisplayFileCannotCommandTheTerminal) {
    sim::SimPC pc;
    use_utf8_terminal(pc, slave);
    const std::string file = "\x1b]2;owned\x07\x1b[1;33mHi\x0c\x0e\x1b[?1049h\x1b[0;68;\"format\";13p";
    console_write(file.data(), file.size());
    fcntl(master, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(shown(master), "←]2;owned\x07\x1b[1;33mHi♀♫");
}

// The locale the user named decides, installed or not; the first of
// LC_ALL, LC_CTYPE and LANG that is set is the one that counts.
TEST_F(Pty, Utf8IsRecognisedFromTheLocaleNamesInTheEnvironment) {
    struct {
        const char *lc_all, *lc_ctype, *lang;
        bool utf8;
    } cases[] = {
        {nullptr, nullptr, "xx_YY.UTF-8", true},
        {nullptr, "xx_YY.utf8", "C", true},
        {"", nullptr, "en_ZZ.UTF-8", true},
        {"C", nullptr, "en_US.UTF-8", false},
        {nullptr, nullptr, "xx_YY.ISO-8859-1", false},
    };
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::string saved[3];
    bool was_set[3];
    for (int i = 0; i < 3; ++i) {
        const char* value = std::getenv(names[i]);
        was_set[i] = value != nullptr;
        saved[i] = value ? value : "";
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (const auto& c : cases) {
        const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i]) {
                setenv(names[i], values[i], 1);
            } else {
                unsetenv(names[i]);
            }
        }
        sim::SimPC pc;
        pc.machine().console().use_terminal(slave, slave, slave);
        shown(master);  // the line end the last case's end left
        console_write("\xc9", 1);
        EXPECT_EQ(shown(master), c.utf8 ? "╔" : "\xc9")
            << (c.lang ? c.lang : "") << " " << (c.lc_all ? c.lc_all : "-");
    }
    for (int i = 0; i < 3; ++i) {
        if (was_set[i]) {
            setenv(names[i], saved[i].c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
}

TEST_F(Pty, AScreenSmallerThanTheirsIsReported) {
    struct {
        unsigned short rows, columns;
        bool fits;
    } cases[] = {{25, 80, true}, {50, 132, true}, {24, 80, false}, {25, 79, false}};
    sim::SimPC pc;
    pc.machine().console().use_terminal(slave, slave, slave);
    for (const auto& c : cases) {
        winsize size{};
        size.ws_row = c.rows;
        size.ws_col = c.columns;
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
        EXPECT_EQ(screen_fits(), c.fits) << c.columns << "x" << c.rows;
    }
}

// Messages from before the first screen come again once the terminal is
// given back, after a line end for the cursor the program left mid-line,
// when the error stream shows on that terminal; later ones do not repeat.
// An error stream elsewhere (a pipe, a file) gets each message once.
// ORNAVEL_LOG gets each one, time-stamped.
TEST_F(Pty, EarlyMessagesAreWrittenAgainAtTheEndAndLogged) {
    char log_name[] = "/tmp/ornavel-log.XXXXXX";
    int log = mkstemp(log_name);
    ASSERT_GE(log, 0);
    close(log);
    setenv("ORNAVEL_LOG", log_name, 1);
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    {
        sim::SimPC pc;
        pc.machine().console().use_terminal(slave, slave, errors[1]);
        unsetenv("ORNAVEL_LOG");
        error_write("Cannot open DOOR.SAV", 20);
        console_write("\x1b[2Jscreen", 10);
        error_write("later\n", 6);
        EXPECT_EQ(pc.run([] { program_exit(0); }), 0);
    }
    close(errors[1]);
    fcntl(master, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(shown(master), "\x1b[2J\x1b[Hscreen\r\r\n") << "the end starts a new line";
    EXPECT_EQ(shown(errors[0]), "Cannot open DOOR.SAVlater\n") << "once on a pipe";
    close(errors[0]);
    int logged = open(log_name, O_RDONLY);
    std::string lines = shown(logged);
    close(logged);
    unlink(log_name);
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        lines, testing::internal::RE("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} \\[[0-9]+\\] Cannot open "
                                     "DOOR.SAV\n[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} \\[[0-9]+\\] later\n")))
        << lines;

    {
        sim::SimPC pc;
        pc.machine().console().use_terminal(slave, slave, slave);
        error_write("Cannot open DOOR.SAV", 20);
        console_write("\x1b[2Jscreen", 10);
        error_write("later\n", 6);
        EXPECT_EQ(pc.run([] { program_exit(0); }), 0);
    }
    EXPECT_EQ(shown(master), "Cannot open DOOR.SAV\x1b[2J\x1b[Hscreenlater\r\n\r\r\nCannot open DOOR.SAV\r\n")
        << "again below the screen that wiped it, on the same terminal";
}

// With the caller on standard input and output the console keeps off the
// terminal: the keys typed there stay unread, the modes stay, nothing is
// drawn (not even the line end an end adds), and the messages, with the
// reason there is no local screen, go to the error stream.
TEST_F(Pty, OffTheTerminalNothingIsReadDrawnOrChanged) {
    int screen[2], errors[2];
    ASSERT_EQ(pipe(screen), 0);
    ASSERT_EQ(pipe(errors), 0);
    ASSERT_EQ(write(master, "k\n", 2), 2);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(slave, 0);
        dup2(screen[1], 1);
        host::Machine m;
        m.console().use_error_stream_only(errors[1]);
        m.console().write("\x1b[2Jscreen", 10);
        m.console().write_error("message\n", 8);
        bool fits = m.console().screen_fits() || m.console().screen_fits();
        // What every way out runs; _exit keeps the test process's own
        // clean-up out of the child.
        m.console().restore();
        _exit(fits || m.console().poll_fd() >= 0 ? 9 : 0);
    }
    close(screen[1]);
    close(errors[1]);
    int how = 0;
    waitpid(child, &how, 0);
    ASSERT_TRUE(WIFEXITED(how));
    EXPECT_EQ(WEXITSTATUS(how), 0) << "no screen to fit, no keys to poll";
    EXPECT_EQ(shown(screen[0]), "");
    EXPECT_EQ(shown(errors[0]),
              "message\nThe local console is off while the caller is on standard input and output.\n");
    EXPECT_TRUE(same(modes(), before));
    char typed = 0;
    fcntl(slave, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(read(slave, &typed, 1), 1);
    EXPECT_EQ(typed, 'k');
    close(screen[0]);
    close(errors[0]);
}

TEST_F(Pty, ATerminatingSignalRestoresTheTerminalAndEndsWithStatusZero) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            host::Machine m;
            m.console().use_terminal(slave, slave, slave);
            raise(signal_number);
            _exit(9);
        }
        int how = 0;
        waitpid(child, &how, 0);
        ASSERT_TRUE(WIFEXITED(how));
        EXPECT_EQ(WEXITSTATUS(how), 0);
        EXPECT_TRUE(same(modes(), before));
    }
}

}  // namespace
