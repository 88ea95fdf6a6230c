/*
 * Runs a program in a child process and gathers what it left behind. The program_setup methods
 * append ports and events to a script; run_program lays out a temporary directory with the drive,
 * the script text and an output directory, then forks. The child passes these paths on in
 * environment variables, and once it has ended the parent reads the results from files in the
 * output directory. The returned program_run owns the temporary directory and removes it when
 * destroyed, so drive files must be read before then.
 */
#include "tests/support/sim_run.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sim {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so callers see a missing file and an empty
// one alike.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& p, std::string_view contents) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string program_path(const std::string& program) {
    // A relative path with a slash is resolved from the run's drive directory, because start_child
    // changes directory before execl.
    if (program.find('/') != std::string::npos) return program;
    const char* dir = std::getenv("ORNAVEL_BINARY_DIR");
    return std::string(dir ? dir : ORNAVEL_DEFAULT_BINARY_DIR) + "/" + program;
}

// In the child: the run's directory, the environment, standard input from
// /dev/null and standard output and error into one file; then the program.
[[noreturn]] void start_child(const std::string& path, const fs::path& drive, const fs::path& out,
                              const fs::path& script, const program_setup& setup) {
    // _exit skips the exit handlers and stdio buffers the child inherited from the test process.
    // Status 126 means this preparation failed, 127 that execl did.
    if (chdir(drive.c_str()) != 0) _exit(126);
    setenv("ORNAVEL_DRIVE_C", drive.c_str(), 1);
    setenv("ORNAVEL_SIM_SCRIPT", script.c_str(), 1);
    setenv("ORNAVEL_SIM_OUT", out.c_str(), 1);
    // Set last and with overwrite, so an entry here replaces even the three variables above.
    for (const auto& [name, value] : setup.environment)
        setenv(name.c_str(), value.c_str(), 1);
    int in = open("/dev/null", O_RDONLY);
    int log = open((out / "process").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || log < 0) _exit(126);
    dup2(in, 0);
    // Both descriptors share one open file and its offset, so normal and error output follow each
    // other instead of overwriting.
    dup2(log, 1);
    dup2(log, 2);
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

}  // namespace

program_setup& program_setup::attach(int com, bool carrier, bool paced) {
    script.ports.push_back({com, carrier, paced});
    return *this;
}

program_setup& program_setup::type_at(host::nanoseconds at, std::string_view terminal_bytes) {
    script.events.push_back({run_script::kind::type, at, 0, std::string(terminal_bytes), false});
    return *this;
}

program_setup& program_setup::press_at(host::nanoseconds at, std::string_view pc_keys) {
    script.events.push_back({run_script::kind::press, at, 0, std::string(pc_keys), false});
    return *this;
}

program_setup& program_setup::line_at(int com, host::nanoseconds at, std::string_view bytes) {
    script.events.push_back({run_script::kind::line, at, com, std::string(bytes), false});
    return *this;
}

program_setup& program_setup::carrier_at(int com, host::nanoseconds at, bool on) {
    script.events.push_back({run_script::kind::carrier, at, com, {}, on});
    return *this;
}

std::string program_run::file(std::string_view name) const {
    return slurp(fs::path(dir_) / "c" / name);
}

program_run::program_run(program_run&& other) noexcept {
    *this = std::move(other);
}

program_run& program_run::operator=(program_run&& other) noexcept {
    status = other.status;
    signal = other.signal;
    timed_out = other.timed_out;
    ended_at = other.ended_at;
    console = std::move(other.console);
    errors = std::move(other.errors);
    for (int i = 0; i < 5; ++i)
        sent[i] = std::move(other.sent[i]);
    process_output = std::move(other.process_output);
    // Swapping hands any directory this run already owned to other, whose destructor removes it.
    // After move construction other is left with an empty dir_ and removes nothing.
    std::swap(dir_, other.dir_);
    return *this;
}

program_run::~program_run() {
    if (dir_.empty()) return;
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

program_run run_program(const program_setup& setup) {
    program_run run;
    std::string pattern = (fs::temp_directory_path() / "ornavel-run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    // Recorded at once, so a throw further down still removes the directory through run's
    // destructor.
    run.dir_ = pattern;
    fs::path base = pattern, drive = base / "c", out = base / "out", script = base / "script";
    fs::create_directories(drive);
    fs::create_directories(out);
    if (!setup.door_sav.empty()) put(drive / "door.sav", setup.door_sav);
    for (const auto& [name, contents] : setup.files)
        put(drive / name, contents);
    put(script, setup.script.to_text());

    std::string path = program_path(setup.program);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start " + path);
    if (child == 0) start_child(path, drive, out, script, setup);
    int how = 0;
    while (waitpid(child, &how, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("lost track of " + path);
    }
    if (WIFEXITED(how)) run.status = WEXITSTATUS(how);
    if (WIFSIGNALED(how)) run.signal = WTERMSIG(how);
    run.timed_out = run.status == host::TIME_LIMIT_STATUS;
    run.console = slurp(out / "console");
    run.errors = slurp(out / "errors");
    for (int com = 1; com <= 4; ++com)
        run.sent[com] = slurp(out / ("com" + std::to_string(com)));
    run.process_output = slurp(out / "process");
    std::string end = slurp(out / "end");
    // Without an end time ended_at stays 0; std::stoll would throw on an empty string.
    if (!end.empty()) run.ended_at = std::stoll(end);
    return run;
}

}  // namespace sim
