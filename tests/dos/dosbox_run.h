// DosboxRun: one headless DOSBox run for a test, with a folder of its own
// mounted as drive C: and, when asked, COM1 wired to a TCP listener of the
// test on 127.0.0.1 (DOSBox connects out once the DOS program raises DTR).
//
//     dos::DosboxRun run;
//     run.install("ORNAVEL.EXE");                  // from the DOS build
//     run.write_file("DOOR.SAV", "COM1:\r\n9600\r\n");
//     run.start({"DOSCHECK DIAL", "ORNAVEL"}, dos::Serial::wired);
//     dos::Caller caller = run.accept_caller();
//     caller.send("!");                            // lets DOSCHECK DIAL end
//     caller.read_until("Press any key");
//     caller.send("x");
//     run.wait_for_exit();
//     EXPECT_EQ(run.read_file("NEW.TXT"), "...");
//
// With Serial::modem, COM1 is DOSBox's soft modem instead: the test calls
// it with dial_modem() and hangs up by dropping the Caller (hang_up()).
//
// DOSBox always exits 0; results come back through files in the folder.
// Every wait has a generous limit so that a slow or stuck run fails the
// test instead of hanging it, and the destructor ends a DOSBox that is
// still running (by its process id) and removes the folder.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Where the DOS build put its executables (ORNAVEL_DOS_BUILD_DIR, else the
// build's own), and whether DOSBox is here.
std::string dos_build_dir();
std::string dosbox_program();  // empty when DOSBox is not installed
// The path of a program on PATH, or empty.
std::string find_program(const std::string& name);
// A file's bytes, or nothing when it cannot be read.
std::string read_whole_file(const std::string& path);
// A child process of a test (pid < 0: none): waits up to the limit for it
// to end, true when it has; ends it (SIGTERM, then SIGKILL) by its id.
bool wait_for_child(int& pid, std::chrono::milliseconds limit);
void end_child(int& pid);
// A listening socket on 127.0.0.1 at a port the kernel picked.
int listen_on_loopback(int& port);

// COM1: nothing; a null-modem cable to the test's listener (DOSBox dials
// out once DTR is up; carrier never drops); or DOSBox's soft modem, which
// the test calls (dial_modem) and hangs up on, dropping carrier.
enum class Serial { none, wired, modem };

// The far end of COM1: a connected socket.
class Caller {
public:
    explicit Caller(int fd) : fd_(fd) {}
    Caller(Caller&& other) noexcept : fd_(other.fd_), received_(std::move(other.received_)) {
        other.fd_ = -1;
    }
    Caller(const Caller&) = delete;
    ~Caller();

    void send(std::string_view bytes);
    // Closes the line, as a caller hanging up.
    void hang_up();
    // Reads until `text` has arrived since `from` (an index into received());
    // false when the limit passes or the line closes first.
    bool read_until(std::string_view text, std::size_t from = 0,
                    std::chrono::milliseconds limit = std::chrono::seconds(30));
    const std::string& received() const { return received_; }
    // The far side closed the line.
    bool closed() const { return closed_; }

private:
    // One wait for bytes; false on timeout, and sets closed_ on end of line.
    bool read_some(std::chrono::milliseconds limit);
    int fd_;
    std::string received_;
    bool closed_ = false;
};

// The caller a machine dials on a listener of the test, or Caller(-1)
// when none comes within the limit.
Caller accept_caller_on(int listener, std::chrono::milliseconds limit);

class DosboxRun {
public:
    DosboxRun();
    ~DosboxRun();
    DosboxRun(const DosboxRun&) = delete;
    DosboxRun& operator=(const DosboxRun&) = delete;

    // Copies an executable of the DOS build into drive C:.
    void install(const std::string& exe_name);
    void write_file(const std::string& name, std::string_view contents);
    std::string read_file(const std::string& name) const;
    bool file_exists(const std::string& name) const;
    // Where a name of drive C: is on the host, e.g. to mount it again.
    std::string host_path(const std::string& name) const;
    // The names in a folder of drive C: ("" for its root).
    std::vector<std::string> list(const std::string& folder) const;

    // Starts DOSBox running `commands` on drive C:, then exiting.
    void start(const std::vector<std::string>& commands, Serial serial = Serial::none,
               const std::string& extra_config = "");
    // Waits for DOSBox to dial the listener (the program raised DTR).
    Caller accept_caller(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Calls the soft modem once DOSBox listens; a Caller of -1 if it never
    // does. The modem turns a call away at once while DTR is off, so this
    // calls again until a call is still up after a moment.
    Caller dial_modem(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // True when DOSBox ended by itself within the limit.
    bool wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // DOSBox's own messages, for failure reports.
    std::string log() const;
    int pid() const { return pid_; }

private:
    void stop();
    std::string dir_;
    int listener_ = -1;
    int port_ = 0;
    int pid_ = -1;
};

}  // namespace dos
