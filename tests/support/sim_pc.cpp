#include "tests/support/sim_pc.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/host/console/console_device.h"

namespace sim {

namespace {

std::string make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ornavel-sim-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    return pattern;
}

// Removes everything inside the folder `dir` names (relative to `at`).
// Every fuzz input makes and clears its drive, so this reads the folder
// into a buffer on the stack: a directory stream's 32 KiB buffer from the
// heap costs a sanitizer build more than the rest of the clearing.
void remove_contents(int at, const char* dir) {
    const int fd = openat(at, dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    alignas(dirent64) char listing[4096];
    ssize_t filled;
    while ((filled = getdents64(fd, listing, sizeof listing)) > 0) {
        for (ssize_t offset = 0; offset < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(listing + offset);
            offset += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (unlinkat(fd, entry->d_name, 0) == 0) continue;
            remove_contents(fd, entry->d_name);
            unlinkat(fd, entry->d_name, AT_REMOVEDIR);
        }
    }
    close(fd);
}

// One drive directory for the process, emptied after each SimPC and
// removed at exit. glibc keeps every distinct value ever given to setenv,
// so a new directory per SimPC would grow the heap with each fuzz input
// and make libFuzzer run its leak check after every one of them. A SimPC
// made while another is alive gets a directory of its own.
class process_drive {
public:
    ~process_drive() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    const std::string& dir() {
        if (dir_.empty()) dir_ = make_temp_dir();
        return dir_;
    }
    // Leaves the directory itself, empty.
    void empty() { remove_contents(AT_FDCWD, dir_.c_str()); }

private:
    std::string dir_;
};

process_drive& the_process_drive() {
    static process_drive drive;
    return drive;
}

int sim_pcs_alive = 0;

}  // namespace

SimPC::SimPC(const sim_options& options) {
    host::machine_options m;
    m.simulated_time = true;
    m.start_time = options.start_time;
    m.exit_throws = true;
    m.uart_fifo_left_on = options.fifo_left_on;
    m.uart_thre_rule = options.thre_rule;
    m.time_limit = options.time_limit;
    m.lean_wakes = options.lean_wakes;
    auto made = std::make_unique<host::Machine>(m);
    machine_ = made.get();
    previous_machine_ = host::install_machine(std::move(made));

    own_dir_ = sim_pcs_alive++ > 0;
    dir_ = own_dir_ ? make_temp_dir() : the_process_drive().dir();
    old_cwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
    if (const char* c = std::getenv("ORNAVEL_DRIVE_C")) old_drive_c_ = c;
    setenv("ORNAVEL_DRIVE_C", dir_.c_str(), 1);
}

SimPC::~SimPC() {
    host::install_machine(std::move(previous_machine_));
    std::error_code ignored;
    std::filesystem::current_path(old_cwd_, ignored);
    if (old_drive_c_) {
        setenv("ORNAVEL_DRIVE_C", old_drive_c_->c_str(), 1);
    } else {
        unsetenv("ORNAVEL_DRIVE_C");
    }
    if (own_dir_) {
        std::filesystem::remove_all(dir_, ignored);
    } else {
        the_process_drive().empty();
    }
    --sim_pcs_alive;
}

// ---- running ----

std::optional<int> SimPC::run(const std::function<void()>& program) {
    try {
        program();
    } catch (const host::program_exited& exited) {
        return exited.status;
    } catch (const host::time_limit_reached& limit) {
        ADD_FAILURE() << "the program was still waiting after " << limit.at / host::seconds(1)
                      << " s of simulated time";
    }
    return std::nullopt;
}

void SimPC::advance(host::nanoseconds duration) {
    advance_to(now() + duration);
}

void SimPC::advance_to(host::nanoseconds at) {
    machine_->wait_until(at);
}

// ---- drive C: ----

std::string SimPC::path(std::string_view name) const {
    return dir_ + "/" + std::string(name);
}

void SimPC::write_file(std::string_view name, std::string_view contents) {
    const std::string file = path(name);
    // The folders on the way, from the drive down.
    for (std::size_t slash = file.find('/', dir_.size() + 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        mkdir(file.substr(0, slash).c_str(), 0755);
    }
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + file);
    const bool written = ::write(fd, contents.data(), contents.size()) ==
                         static_cast<ssize_t>(contents.size());
    close(fd);
    if (!written) throw std::runtime_error("cannot write " + file);
}

std::string SimPC::read_file(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SimPC::file_exists(std::string_view name) const {
    return std::filesystem::exists(path(name));
}

// ---- console ----

void SimPC::type(std::string_view terminal_bytes) {
    machine_->console().type(terminal_bytes);
}

void SimPC::type_at(host::nanoseconds at, std::string_view terminal_bytes) {
    machine_->clock().schedule(at, [this, bytes = std::string(terminal_bytes)] { type(bytes); });
}

void SimPC::press(std::string_view pc_keys) {
    machine_->console().press(pc_keys);
}

void SimPC::press_at(host::nanoseconds at, std::string_view pc_keys) {
    machine_->clock().schedule(at, [this, keys = std::string(pc_keys)] { press(keys); });
}

const std::string& SimPC::output() const {
    return machine_->console().output();
}

const std::string& SimPC::errors() const {
    return machine_->console().errors();
}

void SimPC::clear_output() {
    machine_->console().clear_captured();
}

// ---- lines ----

ScriptedLine& SimPC::line(int com) {
    if (!lines_[com - 1]) {
        auto l = std::make_unique<ScriptedLine>();
        lines_[com - 1] = l.get();
        machine_->attach_line(com, std::move(l));
    }
    return *lines_[com - 1];
}

void SimPC::arrive_at(int com, host::nanoseconds at, std::string_view bytes) {
    ScriptedLine* l = &line(com);
    machine_->clock().schedule(at, [l, b = std::string(bytes)] { l->arrive(b); });
}

void SimPC::carrier_at(int com, host::nanoseconds at, bool on) {
    ScriptedLine* l = &line(com);
    machine_->clock().schedule(at, [l, on] { l->set_carrier(on); });
}

}  // namespace sim
