// The DOS build and the Linux build are the same program: a caller who
// presses the same keys at the same moments receives the same bytes from
// both. The host binary runs on its virtual PC with COM1 dialling the
// test's listener; ORNAVEL.EXE runs under DOSBox as in test_remote.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/dos/dos_test.h"
#include "tests/support/screen_texts.h"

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

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sample_display_file() {
    return read_whole(fs::path(ORNAVEL_SOURCE_DIR) / "examples/node/WC30/DISP/DOORS.BBS");
}

// Plays the session; the transcript of everything the caller received.
::testing::AssertionResult play(dos::Caller& caller, std::string& transcript) {
    if (!caller.read_until(SPLASH_PROMPT))
        return ::testing::AssertionFailure() << "no splash: " << caller.received();
    for (const Step& step : SESSION) {
        std::size_t from = caller.received().size();
        caller.send(step.keys);
        if (!caller.read_until(step.until, from))
            return ::testing::AssertionFailure()
                   << "after " << ::testing::PrintToString(step.keys) << " no "
                   << ::testing::PrintToString(step.until) << "; the answer was "
                   << ::testing::PrintToString(caller.received().substr(from));
    }
    const std::string& received = caller.received();
    transcript = received.substr(0, received.rfind(SESSION.back().until) + SESSION.back().until.size());
    return ::testing::AssertionSuccess();
}

// The Linux build in a node folder of its own, COM1 dialling a listener.
class HostRun {
public:
    HostRun() {
        char pattern[] = "/tmp/ornavel-host-XXXXXX";
        dir_ = mkdtemp(pattern);
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~HostRun() {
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
        std::ofstream(dir_ / name, std::ios::binary) << contents;
    }
    std::string read_file(const std::string& name) const { return read_whole(dir_ / name); }

    void start(const std::string& binary) {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int nothing = open("/dev/null", O_RDWR);
            dup2(nothing, 0);
            dup2(nothing, 1);
            dup2(nothing, 2);
            if (chdir(dir_.c_str()) != 0) _exit(127);
            setenv("ORNAVEL_DRIVE_C", dir_.c_str(), 1);
            setenv("ORNAVEL_COM1", ("tcp:127.0.0.1:" + std::to_string(port_)).c_str(), 1);
            execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    dos::Caller accept_caller() {
        pollfd p = {listener_, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) return dos::Caller(-1);
        return dos::Caller(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    }

    // The exit status, once the program has ended within 30 seconds.
    std::optional<int> wait_for_exit() {
        for (int tries = 0; tries < 1500; ++tries) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
            }
            poll(nullptr, 0, 20);  // a process of its own; look again shortly
        }
        return std::nullopt;
    }

private:
    fs::path dir_;
    int listener_ = -1;
    int port_ = 0;
    pid_t pid_ = -1;
};

TEST(DosSameAsHost, ACallerReceivesTheSameBytesAndTheSameFileIsSaved) {
    SKIP_WITHOUT_DOSBOX();
    if (std::string(ORNAVEL_HOST_BINARY).empty() || !fs::exists(ORNAVEL_HOST_BINARY))
        GTEST_SKIP() << "the Linux build of the program is not built";
    const std::string sample = sample_display_file();

    HostRun host;
    host.write_file("DOOR.SAV", "COM1:\r\n9600\r\n");
    host.write_file("WC30/DISP/DOORS.BBS", sample);
    host.start(ORNAVEL_HOST_BINARY);
    dos::Caller host_caller = host.accept_caller();
    std::string host_transcript;
    ASSERT_TRUE(play(host_caller, host_transcript));
    EXPECT_EQ(host.wait_for_exit(), 0);

    dos::DosboxRun run;
    run.install("ORNAVEL.EXE");
    run.install("DOSCHECK.EXE");
    run.write_file("DOOR.SAV", "COM1:\r\n9600\r\n");
    run.write_file("WC30/DISP/DOORS.BBS", sample);
    run.start({"@echo off", "DOSCHECK DIAL", "ORNAVEL", "DOSCHECK PORT AFTER.TXT"}, dos::Serial::wired);
    dos::Caller dos_caller = run.accept_caller();
    dos_caller.send("!");
    std::string dos_transcript;
    ASSERT_TRUE(play(dos_caller, dos_transcript)) << run.log();
    ASSERT_TRUE(run.wait_for_exit()) << run.log();

    EXPECT_EQ(dos_transcript, host_transcript);
    EXPECT_EQ(run.read_file("WC30/DISP/DOORS.BBS"), host.read_file("WC30/DISP/DOORS.BBS"));
    std::string edited = sample;
    edited.insert(edited.find("@1F@\xba") + 2, "A");  // line 3, column 3
    EXPECT_EQ(host.read_file("WC30/DISP/DOORS.BBS"), edited);
}

}  // namespace
