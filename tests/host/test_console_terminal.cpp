// The console on a real terminal (a pty): raw mode while the program runs,
// the terminal as it was on every way out, keys read from the device and
// code page 437 shown as UTF-8.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <string>

#include "platform/console.h"
#include "platform/host/console.h"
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
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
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
    for (int i = 0; i < 6; ++i) keys.push_back(static_cast<char>(read_key()));
    EXPECT_EQ(keys, std::string("\0S\b\x11\x03\r", 6));
}

TEST_F(Pty, OutputToAUtf8TerminalShowsCodePage437) {
    const char* old = std::getenv("LC_ALL");
    std::string saved = old ? old : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    sim::SimPC pc;
    pc.machine().console().use_terminal(slave, slave, slave);
    if (old) {
        setenv("LC_ALL", saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    console_write("\xc9\xcd\xbb", 3);
    char got[32] = {};
    ssize_t n = read(master, got, sizeof got);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "╔═╗");
}

TEST_F(Pty, ATerminatingSignalRestoresTheTerminalAndEndsWithStatusZero) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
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
