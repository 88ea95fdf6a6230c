#include "tests/dos/dosbox_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dos {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using clock = std::chrono::steady_clock;

std::string dos_build_dir() {
    const char* dir = std::getenv("ORNAVEL_DOS_BUILD_DIR");
    return dir ? dir : ORNAVEL_DOS_BUILD_DIR_DEFAULT;
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string dosbox_program() {
    return find_program("dosbox");
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

static int milliseconds_left(clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// ---- Caller ------------------------------------------------------------------

Caller::~Caller() {
    if (fd_ >= 0) close(fd_);
}

void Caller::hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    closed_ = true;
}

void Caller::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

bool Caller::read_some(milliseconds limit) {
    if (closed_) return false;
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char buffer[4096];
    ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
        closed_ = true;
        return false;
    }
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

bool Caller::read_until(std::string_view text, std::size_t from, milliseconds limit) {
    auto deadline = clock::now() + limit;
    for (;;) {
        if (received_.size() >= from && received_.find(text, from) != std::string::npos) return true;
        if (closed_ || clock::now() >= deadline) return false;
        read_some(milliseconds(milliseconds_left(deadline)));
    }
}

// ---- DosboxRun ------------------------------------------------------------------

DosboxRun::DosboxRun() {
    char pattern[] = "/tmp/ornavel-dosbox-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a folder for DOSBox");
    dir_ = pattern;
    fs::create_directory(dir_ + "/c");
}

DosboxRun::~DosboxRun() {
    stop();
    if (listener_ >= 0) close(listener_);
    // ORNAVEL_DOS_KEEP=1 leaves the folder (configuration, log, files) for a look.
    if (std::getenv("ORNAVEL_DOS_KEEP") == nullptr) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

void DosboxRun::install(const std::string& exe_name) {
    fs::copy_file(fs::path(dos_build_dir()) / exe_name, fs::path(dir_) / "c" / exe_name,
                  fs::copy_options::overwrite_existing);
}

void DosboxRun::write_file(const std::string& name, std::string_view contents) {
    fs::path path = fs::path(dir_) / "c" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

std::string DosboxRun::read_file(const std::string& name) const {
    std::ifstream in(fs::path(dir_) / "c" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string DosboxRun::host_path(const std::string& name) const {
    return (fs::path(dir_) / "c" / name).string();
}

bool DosboxRun::file_exists(const std::string& name) const {
    return fs::exists(fs::path(dir_) / "c" / name);
}

std::vector<std::string> DosboxRun::list(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(dir_) / "c" / folder))
        names.push_back(entry.path().filename());
    return names;
}

int listen_on_loopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // the kernel picks a free port
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 1) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

// A port nobody listens on now, for DOSBox to listen on. (Another program
// could take it in between; the test then fails to dial, and says so.)
static int free_loopback_port() {
    int port = 0;
    close(listen_on_loopback(port));
    return port;
}

static int connect_to_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Sound and every device we do not use are off: a headless DOSBox must
// not probe audio servers or MIDI.
static std::string configuration(const std::string& drive_c, const std::vector<std::string>& commands,
                                 const std::string& serial, const std::string& extra) {
    std::ostringstream conf;
    conf << "[sdl]\npriority=normal,normal\n"
         << "[cpu]\ncore=auto\ncycles=max\n"
         << "[mixer]\nnosound=true\n"
         << "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
         << "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\nmididevice=none\n"
         << "[serial]\nserial1=" << serial << "\nserial2=dummy\n"
         << extra << "\n"
         << "[autoexec]\nmount c \"" << drive_c << "\"\nc:\n";
    for (const std::string& command : commands)
        conf << command << "\n";
    conf << "exit\n";
    return conf.str();
}

void DosboxRun::start(const std::vector<std::string>& commands, Serial serial, const std::string& extra) {
    std::string line = "disabled";
    if (serial == Serial::wired) {
        listener_ = listen_on_loopback(port_);
        // transparent: a raw byte pipe, no status escapes; txdelay: small batches.
        line = "nullmodem server:127.0.0.1 port:" + std::to_string(port_) +
               " usedtr:1 transparent:1 txdelay:1";
    } else if (serial == Serial::modem) {
        port_ = free_loopback_port();
        line = "modem listenport:" + std::to_string(port_);
    }
    std::string conf_path = dir_ + "/dosbox.conf";
    std::ofstream(conf_path) << configuration(dir_ + "/c", commands, line, extra);
    std::string log_path = dir_ + "/dosbox.log";

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start DOSBox");
    if (pid_ == 0) {
        // Should the test itself be killed, its DOSBox goes with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        dup2(log, 1);
        dup2(log, 2);
        // DOSBox keeps its own settings under HOME: give it the run's folder.
        setenv("HOME", dir_.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string program = dosbox_program();
        execl(program.c_str(), "dosbox", "-conf", conf_path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

Caller accept_caller_on(int listener, milliseconds limit) {
    pollfd p = {listener, POLLIN, 0};
    if (listener < 0 || poll(&p, 1, static_cast<int>(limit.count())) <= 0) return Caller(-1);
    return Caller(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

Caller DosboxRun::accept_caller(milliseconds limit) {
    return accept_caller_on(listener_, limit);
}

Caller DosboxRun::dial_modem(milliseconds limit) {
    auto deadline = clock::now() + limit;
    for (;;) {
        int fd = connect_to_loopback(port_);
        if (fd >= 0) {
            Caller call(fd);
            call.read_until("RING", 0, milliseconds(300));  // the modem says nothing to the caller
            if (!call.closed()) return call;
        }
        if (clock::now() >= deadline) return Caller(-1);
        poll(nullptr, 0, 50);  // DOSBox listens within a second, DTR comes up soon after
    }
}

bool wait_for_child(int& pid, milliseconds limit) {
    if (pid < 0) return true;
    auto deadline = clock::now() + limit;
    for (;;) {
        int status;
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno == ECHILD)) {
            pid = -1;
            return true;
        }
        if (clock::now() >= deadline) return false;
        poll(nullptr, 0, 20);  // a process of its own; look again shortly
    }
}

void end_child(int& pid) {
    if (pid < 0) return;
    kill(pid, SIGTERM);
    if (!wait_for_child(pid, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        wait_for_child(pid, std::chrono::seconds(5));
    }
    pid = -1;
}

bool DosboxRun::wait_for_exit(milliseconds limit) {
    return wait_for_child(pid_, limit);
}

void DosboxRun::stop() {
    end_child(pid_);
}

std::string DosboxRun::log() const {
    std::ifstream in(dir_ + "/dosbox.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace dos
