/*
 * Runs one scripted caller session over a socket against the Linux program and keeps the results
 * for comparison. The first call of host_session() builds a temporary folder, listens on loopback,
 * starts the program there and lets play() drive it through the accepted connection. The listener
 * exists before the program starts, and the saved file is read only after the wait for its exit.
 * play() needs just a connected Caller, so the same script can drive another build.
 */
#include "tests/dos/host_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/screen_texts.h"

namespace dos {

namespace {

using namespace screen_texts;

namespace fs = std::filesystem;

struct Step {
    std::string keys;
    std::string until;  // the bytes that end the program's answer
};

// A whole session: load, edit with remote cursor keys, preview, save, leave.
const std::vector<Step> SESSION = {
    {" ", "\x1b[22;1H\x1b[K\x1b[3;1H"},
    {"l", CONTINUE_QUESTION},
    {"y", "\x1b[22;1H\x1b[K\x1b[3;1H"},
    {"m", "\x1b[3;1H"},
    {"\x1b[B", "\x1b[4;1H"},
    {"\x1b[B", "\x1b[5;1H"},
    {"\x1b[C", "\x1b[5;2H"},
    {"\x1b[C", "\x1b[5;3H"},
    {"A", "\x1b[5;4H"},
    {"B", "\x1b[5;5H"},
    {"\x1b[D", "\x1b[5;4H"},
    {"\x7f", "\x1b[5;4H"},  // DEL takes the B back
    {"\x11", "\x1b[22;1H\x1b[K\x1b[5;4H"},
    {"c", "to return to the main menu."},
    {" ", "\x1b[21;1H\x1b[K\x1b[5;4H"},
    {"s", CONTINUE_QUESTION},
    {"y", "\x1b[22;1H\x1b[K\x1b[5;4H"},
    {"x", CONTINUE_QUESTION},
    {"y", NORMAL_END},
};

// The Linux build in a node folder of its own, COM1 dialling a listener.
class HostRun {
public:
    HostRun() {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/ornavel-host-XXXXXX";
        dir_ = mkdtemp(pattern);
        listener_ = listen_on_loopback(port_);
    }
    ~HostRun() {
        // pid_ is positive only while a child is still to be reaped; kill with -1 would signal
        // every process this user may reach.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(listener_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void write_file(const std::string& name, const std::string& contents) {
        fs::create_directories((dir_ / name).parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before start() forks.
        std::ofstream(dir_ / name, std::ios::binary) << contents;
    }
    std::string read_file(const std::string& name) const { return read_whole_file(dir_ / name); }

    void start(const std::string& binary) {
        pid_ = fork();
        if (pid_ == 0) {
            // Survives the exec, so the program does not outlive a test run that dies before the
            // destructor.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int nothing = open("/dev/null", O_RDWR);
            dup2(nothing, 0);
            dup2(nothing, 1);
            dup2(nothing, 2);
            // _exit, unlike exit, skips the exit handlers and buffered output the child copied
            // from the test process.
            if (chdir(dir_.c_str()) != 0) _exit(127);
            setenv("ORNAVEL_DRIVE_C", dir_.c_str(), 1);
            setenv("ORNAVEL_COM1", ("tcp:127.0.0.1:" + std::to_string(port_)).c_str(), 1);
            execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    Caller accept_caller() { return accept_caller_on(listener_, std::chrono::seconds(30)); }

    // The exit status, once the program has ended within 30 seconds.
    std::optional<int> wait_for_exit() {
        // 1500 looks, 20 ms apart, make the 30 seconds.
        for (int tries = 0; tries < 1500; ++tries) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Reaped: the number may be reused, so the destructor must not signal it.
                pid_ = -1;
                return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
            }
            poll(nullptr, 0, 20);  // a process of its own; look again shortly
        }
        // pid_ stays set, so the destructor kills the program. A death by signal also gives
        // nullopt, but with pid_ cleared.
        return std::nullopt;
    }

private:
    fs::path dir_;
    int listener_ = -1;
    int port_ = 0;
    pid_t pid_ = -1;
};

HostSession run_host_session() {
    HostSession session;
    HostRun host;
    host.write_file("DOOR.SAV", "COM1:\r\n9600\r\n");
    host.write_file("WC30/DISP/DOORS.BBS", sample_display_file());
    host.start(ORNAVEL_HOST_BINARY);
    Caller caller = host.accept_caller();
    ::testing::AssertionResult played = play(caller, session.transcript);
    // EXPECT, not ASSERT: after a failed play the exit status and file are still collected, and
    // the transcript stays empty.
    EXPECT_TRUE(played) << "the Linux build";
    session.exit_status = host.wait_for_exit();
    session.saved_file = host.read_file("WC30/DISP/DOORS.BBS");
    return session;
}

}  // namespace

std::string sample_display_file() {
    return read_whole_file((fs::path(ORNAVEL_SOURCE_DIR) / "examples/node/WC30/DISP/DOORS.BBS").string());
}

std::string edited_display_file() {
    std::string edited = sample_display_file();
    // The offset counts file bytes, colour code included: "@1F@\xba" becomes "@1AF@\xba".
    edited.insert(edited.find("@1F@\xba") + 2, "A");  // line 3, column 3
    return edited;
}

::testing::AssertionResult play(Caller& caller, std::string& transcript) {
    if (!caller.read_until(SPLASH_PROMPT))
        return ::testing::AssertionFailure() << "no splash: " << caller.received();
    for (const Step& step : SESSION) {
        // Taken before sending, so an identical sequence from an earlier answer cannot satisfy
        // this step.
        std::size_t from = caller.received().size();
        caller.send(step.keys);
        if (!caller.read_until(step.until, from))
            return ::testing::AssertionFailure()
                   << "after " << ::testing::PrintToString(step.keys) << " no "
                   << ::testing::PrintToString(step.until) << "; the answer was "
                   << ::testing::PrintToString(caller.received().substr(from));
    }
    const std::string& received = caller.received();
    // Cuts after the last closing message, so bytes that happen to arrive behind it do not affect
    // comparisons.
    transcript = received.substr(0, received.rfind(SESSION.back().until) + SESSION.back().until.size());
    return ::testing::AssertionSuccess();
}

const HostSession& host_session() {
    static const HostSession session = run_host_session();
    return session;
}

}  // namespace dos
