// The program's command line: `ornavel [PATH]`, PATH a drop file or the
// node directory that holds one, as BBSes pass one or the other; --help
// and --version. What it names is kept for the drop-file reader.
#pragma once

#include <string>

namespace host {

struct command_line {
    enum class action { run, help, version, refuse };
    action what = action::run;
    // refuse: the one line for standard error, without its line end.
    std::string complaint;
    // run: where names without a drive are found (empty: the current
    // directory), and the entry of the drop file named (empty: none).
    std::string node_directory;
    std::string drop_file;
};

// Reads the arguments (argv[0] is the program's name). PATH must exist.
command_line parse_command_line(int argc, const char* const* argv);

// What --help and --version print.
std::string usage_text();
std::string version_text();

// Acts on the command line before anything else runs: prints and ends
// the process for --help, --version (status 0) and a command line it
// refuses (status 2); otherwise keeps what it named for the run.
void obey_command_line(int argc, const char* const* argv);

// Where names without a drive are found: the node directory named on the
// command line, or the current directory (".").
const std::string& node_directory();
// The drop file named on the command line, an entry of node_directory();
// empty when none was.
const std::string& named_drop_file_entry();
// Sets both, as a command line naming them would (for tests).
void set_named_location(std::string node_directory, std::string drop_file);

}  // namespace host
