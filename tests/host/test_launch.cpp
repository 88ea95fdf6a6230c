// How the BBS starts the door on the host: the command line, and a line
// handed over through DOOR32.SYS plugged into COM1.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/host/dos_services/command_line.h"
#include "platform/host/lines/wiring.h"
#include "platform/host/pc/machine.h"
#include "tests/host/test_lines_support.h"

namespace {

using action = host::command_line::action;

// Gives each test a real directory holding an empty DOOR32.SYS, because the parser answers
// differently for a directory, a file and a path that does not exist. The directory's name is new
// each time, so expected values are built from dir_ and drop_file_.
class CommandLine : public ::testing::Test {
protected:
    CommandLine() {
        // mkdtemp writes over the six X's in place, so the template has to be a writable array and
        // not a string literal.
        char name[] = "/tmp/ornavel-args.XXXXXX";
        dir_ = mkdtemp(name);
        drop_file_ = dir_ + "/DOOR32.SYS";
        close(creat(drop_file_.c_str(), 0644));
    }
    ~CommandLine() override {
        // rmdir takes only an empty directory, so the drop file goes first.
        unlink(drop_file_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_;
    std::string drop_file_;
};

// A path to a file comes back split: if dir_ is /tmp/ornavel-args.AbC123, drop_file_ gives that
// directory as node_directory and DOOR32.SYS as drop_file, while dir_ alone leaves drop_file
// empty. Help, version and refusal leave both empty. An -h ahead of an unknown option still gives
// help.
TEST_F(CommandLine, NamesADropFileOrANodeDirectoryOrRefusesInOneLine) {
    const struct {
        std::vector<std::string> arguments;
        action what;
        std::string node_directory, drop_file, complaint;
    } cases[] = {
        {{}, action::run, "", "", ""},
        {{dir_}, action::run, dir_, "", ""},
        {{drop_file_}, action::run, dir_, "DOOR32.SYS", ""},
        {{"--", drop_file_}, action::run, dir_, "DOOR32.SYS", ""},
        {{"--help"}, action::help, "", "", ""},
        {{"-h", "--bogus"}, action::help, "", "", ""},
        {{"--version"}, action::version, "", "", ""},
        {{"--bogus"},
         action::refuse,
         "",
         "",
         "ornavel: unknown option \"--bogus\" (ornavel --help tells more)"},
        {{"-x", dir_}, action::refuse, "", "", "ornavel: unknown option \"-x\" (ornavel --help tells more)"},
        {{dir_, drop_file_},
         action::refuse,
         "",
         "",
         "ornavel: one drop file or node directory at most, not \"" + dir_ + "\" and \"" + drop_file_ +
             "\" (ornavel --help tells more)"},
        {{dir_ + "/gone"},
         action::refuse,
         "",
         "",
         "ornavel: " + dir_ + "/gone: No such file or directory (ornavel --help tells more)"},
    };
    for (const auto& c : cases) {
        // argv[0] is the program's name, so a case without arguments passes a count of 1.
        std::vector<const char*> argv{"ornavel"};
        std::string shown;
        for (const std::string& argument : c.arguments) {
            argv.push_back(argument.c_str());
            shown += " " + argument;
        }
        SCOPED_TRACE(shown);
        host::command_line line = host::parse_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.what, c.what);
        EXPECT_EQ(line.node_directory, c.node_directory);
        EXPECT_EQ(line.drop_file, c.drop_file);
        EXPECT_EQ(line.complaint, c.complaint);
    }
}

TEST(CommandLineHelp, NamesTheArgumentTheVariablesTheAddressesAndTheStatuses) {
    const std::string usage = host::usage_text();
    for (const char* part : {"ornavel [PATH]", "ORNAVEL_COM1", "ORNAVEL_DRIVE_A", "ORNAVEL_LOG",
                             "tcp-listen:", "fd:N", "stdio", "Exit status", "DOOR32.SYS"}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // version itself open.
    EXPECT_EQ(host::version_text().rfind("ornavel ", 0), 0u);
}

// ---- DOOR32.SYS's line on COM1 ----

class HandedOverLine : public ::testing::Test {
protected:
    // pair_[0] plays the handle from the drop file and pair_[1] the caller's end, where the tests
    // read and write raw wire bytes.
    HandedOverLine() {
        options_.simulated_time = true;
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair_);
    }
    ~HandedOverLine() override { close(pair_[1]); }

    // A machine wired from `environment` (unset variables: none).
    std::unique_ptr<host::Machine> wired(std::map<std::string, std::string> environment) {
        auto m = std::make_unique<host::Machine>(options_);
        // The lookup returns pointers into this map, so it is a member: the strings have to
        // outlive this call. A second wired() replaces it for earlier lookups too.
        environment_ = std::move(environment);
        host::wire_lines(
            *m,
            [this](const char* name) {
                auto found = environment_.find(name);
                return found == environment_.end() ? nullptr : found->second.c_str();
            },
            [this](std::string_view line) { complaints_.emplace_back(line); });
        return m;
    }

    host::machine_options options_;
    int pair_[2] = {-1, -1};
    std::map<std::string, std::string> environment_;
    std::vector<std::string> complaints_;
};

// A telnet connection the BBS negotiated: no offers of our own, but 255
// is doubled, commands are taken out and questions answered.
TEST_F(HandedOverLine, ATelnetSocketIsComOneWithoutAnOpeningNegotiation) {
    auto m = wired({});
    ASSERT_EQ(m->take_over_line(2, pair_[0], 0), 1);
    host::Line& line = *m->line(1);
    EXPECT_FALSE(line.paced()) << "a socket of unknown speed runs unpaced";
    line.set_outputs(true, true);
    // The literal is split because \xffA would be read as one hex escape. Had a greeting gone out,
    // the three bytes read below would be ff fb 01 and not the doubled 255 and the A.
    line_test::send(line, "\xff"
                          "A");
    EXPECT_EQ(line_test::read_fd(pair_[1], 3), "\xff\xff"
                                               "A");
    line_test::write_fd(pair_[1], "\xff\xfd\x18"
                                  "k");  // DO TERMINAL-TYPE, then a key
    EXPECT_EQ(line_test::receive(line, 1), "k");
    EXPECT_EQ(line_test::read_fd(pair_[1], 3), "\xff\xfc\x18") << "WON'T TERMINAL-TYPE";
    EXPECT_TRUE(complaints_.empty());
}

// The result is the COM number that carries the call, or 0 when nothing is taken over: type 2 with
// a usable handle gives 1, types 0 and 3 or a handle of -1 give 0. A speed of 38400 paces the
// line, 115200 does not.
TEST_F(HandedOverLine, SpeedTypeAndWhatTheSysopWiredDecide) {
    auto m = wired({});
    ASSERT_EQ(m->take_over_line(2, pair_[0], 38400), 1);
    EXPECT_TRUE(m->line(1)->paced());
    EXPECT_EQ(m->take_over_line(2, pair_[0], 115200), 1);
    EXPECT_FALSE(m->line(1)->paced());
    EXPECT_EQ(m->take_over_line(0, pair_[0], 0), 0);
    EXPECT_EQ(m->take_over_line(3, pair_[0], 0), 0);
    EXPECT_EQ(m->take_over_line(2, -1, 0), 0);
    // Comparing the whole list also shows that the refused types 0 and 3 raised no complaint; only
    // the bad handle did.
    EXPECT_EQ(complaints_, std::vector<std::string>{"COM1: the drop file's handle -1 is no descriptor"});

    auto explicit_wiring = wired({{"ORNAVEL_COM1", "none,nopace"}});
    host::Line* wired_line = explicit_wiring->line(1);
    EXPECT_EQ(explicit_wiring->take_over_line(2, pair_[0], 0), 1);
    EXPECT_EQ(explicit_wiring->line(1), wired_line) << "ORNAVEL_COM1 wins over the drop file";
    close(pair_[0]);  // no line here was opened, so none took it
}

// A stdio setting counts on COM3 as well as on COM1. fd:0 does not count, although descriptor 0 is
// standard input, and neither does stdio with an unknown option.
TEST_F(HandedOverLine, ALineOnStdioTakesTheConsoleOffTheTerminal) {
    const struct {
        std::map<std::string, std::string> environment;
        bool on_stdio;
    } cases[] = {
        {{}, false},
        {{{"ORNAVEL_COM1", "fd:0"}}, false},
        {{{"ORNAVEL_COM1", "stdio"}}, true},
        {{{"ORNAVEL_COM3", "stdio,telnet"}}, true},
        {{{"ORNAVEL_COM2", "stdio,bogus"}}, false},
    };
    for (const auto& c : cases) {
        auto lookup = [&](const char* name) {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(host::caller_on_stdio(lookup), c.on_stdio);
    }
}

}  // namespace
