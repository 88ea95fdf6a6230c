/*
 * Turns the program's arguments into one decision and carries it out. parse_command_line() only
 * returns a command_line: help, version, a complaint, or a run with what locate() found on disk
 * for PATH. obey_command_line() acts on it, either printing and ending the process or storing the
 * location through set_named_location(). The location lives in two function-local strings that
 * node_directory() and named_drop_file_entry() give out by reference, so it must be stored before
 * names are resolved against it.
 */
#include "platform/host/dos_services/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// Built on first use: the command line is read before the program's
// static objects, these included, would be.
std::string& node_directory_named() {
    static std::string directory = ".";
    return directory;
}

std::string& drop_file_named() {
    static std::string entry;
    return entry;
}

command_line refused(std::string complaint) {
    command_line result;
    result.what = command_line::action::refuse;
    result.complaint = "ornavel: " + std::move(complaint) + " (ornavel --help tells more)";
    return result;
}

// A directory is the node directory; a file is the drop file, found in
// the directory that holds it.
command_line locate(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return refused(path + ": " + std::strerror(errno));
    }
    command_line result;
    if (S_ISDIR(status.st_mode)) {
        result.node_directory = path;
        return result;
    }
    std::size_t slash = path.rfind('/');
    // "door.sav" gives "." and "door.sav", "/door.sav" gives "/" and "door.sav", and
    // "/bbs/node1/door.sav" gives "/bbs/node1" and "door.sav". The root needs its own case, since
    // cutting at slash 0 would leave an empty directory.
    result.node_directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    result.drop_file = slash == std::string::npos ? path : path.substr(slash + 1);
    return result;
}

// Written straight to the descriptor because _exit() follows and would not flush stdio buffers. It
// carries on after short and interrupted writes and gives up quietly on an error, as the process
// ends next anyway.
void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

// The first argument that settles the matter wins: "--help a b" gives help, "a b --help" is
// refused at b. PATH is looked up on disk only after the whole line has been read.
command_line parse_command_line(int argc, const char* const* argv) {
    const char* path = nullptr;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // After this everything is a path, so "-- -x" names the file -x; a lone "-" is taken as a
        // path even without it.
        if (!options_end && argument == "--") {
            options_end = true;
        } else if (!options_end && (argument == "--help" || argument == "-h")) {
            command_line help;
            help.what = command_line::action::help;
            return help;
        } else if (!options_end && argument == "--version") {
            command_line version;
            version.what = command_line::action::version;
            return version;
        } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
            return refused("unknown option \"" + argument + "\"");
        } else if (path != nullptr) {
            return refused("one drop file or node directory at most, not \"" + std::string(path) +
                           "\" and \"" + argument + "\"");
        } else {
            path = argv[i];
        }
    }
    // Without PATH node_directory stays empty, which obey_command_line() takes as nothing to
    // store.
    return path == nullptr ? command_line{} : locate(path);
}

std::string usage_text() {
    return R"(Usage: ornavel [PATH]
       ornavel --help | -h | --version

Ornavel Door, a full-screen editor for a BBS's ANSI display files, run
as a door. PATH is the drop file the BBS wrote, or the node directory
that holds it. Without PATH the drop file is in the current directory.
The drop file is door.sav, else DOOR32.SYS, else DOOR.SYS (any case);
with none the door runs on the local console.

Environment:
  ORNAVEL_COM1 ... ORNAVEL_COM4  what each COM port is wired to; unset:
                                 /dev/ttyS0 ... /dev/ttyS3
  ORNAVEL_DRIVE_A ... _Z         the directory a DOS drive stands for;
                                 unset C: the current directory
  ORNAVEL_LOG=FILE               the sysop's log: every message, and a
                                 line per start, load, save and end

Line addresses:
  /dev/ttyS0, tty:DEVICE         a serial device or pty
  tcp-listen:[HOST:]PORT         one caller on TCP (HOST: 127.0.0.1)
  tcp:HOST:PORT                  connect out
  fd:N                           a socket or tty the BBS handed over
  stdio                          the caller on standard input and output;
                                 the local console stays off
  none                           nothing attached
  options after commas: telnet (speak telnet), nopace (no pacing),
                        utf8 (a caller's terminal in UTF-8)

Exit status:
  0  every end of a session (exit, inactivity, hang-up, a signal)
  2  a command line it cannot use
  on a crash it dies by the signal, the terminal and line given back
)";
}

std::string version_text() {
    return std::string("ornavel ") + ORNAVEL_VERSION + "\n";
}

void obey_command_line(int argc, const char* const* argv) {
    command_line line = parse_command_line(argc, argv);
    switch (line.what) {
    // _exit() ends the process without atexit handlers or static destructors; only the run case
    // gets past the switch.
    case command_line::action::help: write_all(1, usage_text()); _exit(0);
    case command_line::action::version: write_all(1, version_text()); _exit(0);
    case command_line::action::refuse: write_all(2, line.complaint + "\n"); _exit(2);
    case command_line::action::run: break;
    }
    if (!line.node_directory.empty()) {
        set_named_location(line.node_directory, line.drop_file);
    }
}

const std::string& node_directory() {
    return node_directory_named();
}

const std::string& named_drop_file_entry() {
    return drop_file_named();
}

void set_named_location(std::string node_directory, std::string drop_file) {
    // An empty directory is stored as ".", so node_directory() never gives an empty string. Both
    // strings are replaced, so an empty drop_file clears an earlier one.
    node_directory_named() = node_directory.empty() ? "." : std::move(node_directory);
    drop_file_named() = std::move(drop_file);
}

}  // namespace host
