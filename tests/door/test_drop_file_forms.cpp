// The drop files BBSes write today beside door.sav: which one is read,
// what a DOOR32.SYS's line hand-over comes to, the drop file the BBS
// names, and a line 1 that nearly names a port.
#include <string>
#include <vector>

#include "platform/host/dos_services/command_line.h"
#include "platform/host/pc/machine.h"
#include "tests/door/door_fixture.h"

namespace door_test {
namespace {

// Both pointers are borrowed, so the strings behind them must live until read_node returns.
struct file {
    const char* name;
    const char* contents;
};

// The arguments of one line hand-over, as the machine received them.
struct takeover {
    int comm_type;
    long handle;
    unsigned long speed;
};

class DropFileForms : public DoorTest {
protected:
    void TearDown() override {
        // The named location is kept outside the simulated PC and survives start_machine, so
        // unless cleared it would decide which file the next test reads.
        host::set_named_location("", "");
        DoorTest::TearDown();
    }

    // A fresh node directory holding `files`; the machine answers a line
    // handed over with `port` and notes what it was given.
    DropFile read_node(const std::vector<file>& files, int port = 1) {
        // A new machine for each call gives every case of a loop an empty directory and an empty
        // error stream.
        start_machine({12, 0, 0, 0});
        taken_.clear();
        // Must be in place before the DropFile below is built, because its constructor reads the
        // files and hands the line over. The lambda outlives this call, so it holds port by value
        // and records into a member.
        machine().set_line_takeover([this, port](int comm_type, long handle, unsigned long speed) {
            taken_.push_back({comm_type, handle, speed});
            return port;
        });
        for (const file& f : files) {
            pc().write_file(f.name, f.contents);
        }
        return DropFile(1);
    }

    // Hand-overs seen since the latest read_node, which empties the list first.
    std::vector<takeover> taken_;
};

// A DOOR32.SYS names no COM port: its port 1 here is what read_node's machine answers by default,
// while the 5 on its second line is a handle. The source is reported in lower case however the
// file on disk is spelt.
TEST_F(DropFileForms, DoorSavFirstThenDoor32SysThenDoorSysInAnyCase) {
    const file door_sav{"door.sav", "COM2:\r\n2400\r\n"};
    const file door32{"DOOR32.SYS", "2\r\n5\r\n38400\r\n"};
    const file door_sys{"Door.Sys", "COM3:\r\n19200\r\n"};
    const struct {
        std::vector<file> files;
        const char* source;
        int port;
        unsigned baud;
    } cases[] = {
        {{door_sav, door32, door_sys}, "door.sav", 2, 2400},
        {{door32, door_sys}, "door32.sys", 1, 38400},
        {{{"door32.sys", "2\n5\n38400\n"}}, "door32.sys", 1, 38400},
        {{door_sys}, "door.sys", 3, 19200},
        {{{"DOOR.SYS", "COM0:\r\n0\r\n"}}, "door.sys", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        DropFile record = read_node(c.files);
        EXPECT_STREQ(drop_file_read(), c.source);
        EXPECT_EQ(record.get_port(), c.port);
        EXPECT_EQ(record.get_baud(), c.baud);
        EXPECT_EQ(errors(), "");
    }
    // With no drop file at all there is no source name, and the error speaks of DOOR.SAV, the
    // first choice.
    read_node({});
    EXPECT_EQ(drop_file_read(), nullptr);
    EXPECT_EQ(errors(), "Cannot open DOOR.SAV");
}

TEST_F(DropFileForms, Door32SysHandsItsLineToTheMachine) {
    // machine_port is the machine's answer to the hand-over, and 0 means it cannot reach the line.
    // A local caller is never handed over, so its port stays 0 although the machine would answer
    // 1. For "fast telnet" the machine is given the full 115200, but the record holds 57600, the
    // highest rate setBaud accepts.
    const struct {
        const char* name;
        const char* contents;
        int machine_port;
        std::vector<takeover> taken;
        int port;
        unsigned baud;
        const char* message;
    } cases[] = {
        {"local", "0\n0\n0\n", 1, {}, 0, 0, ""},
        {"serial", "1\n3\n9600\n", 3, {{1, 3, 9600}}, 3, 9600, ""},
        {"telnet", "2\n5\n57600\n", 1, {{2, 5, 57600}}, 1, 57600, ""},
        {"fast telnet", "2\n5\n115200\n", 1, {{2, 5, 115200}}, 1, 57600, ""},
        {"no speed", "2\n12\n0\n", 1, {{2, 12, 0}}, 1, 0, ""},
        {"unknown type",
         "3\n5\n0\n",
         1,
         {},
         0,
         0,
         "DOOR32.SYS line 1 is \"3\", not a comm type (0 local, 1 serial, 2 telnet); the door runs on the "
         "local "
         "console\n"},
        {"no number",
         "COM1:\n5\n0\n",
         1,
         {},
         0,
         0,
         "DOOR32.SYS line 1 is \"COM1:\", not a comm type (0 local, 1 serial, 2 telnet); the door runs on "
         "the "
         "local console\n"},
        {"unreachable",
         "2\n5\n0\n",
         0,
         {{2, 5, 0}},
         0,
         0,
         "DOOR32.SYS: comm type 2 on handle 5 cannot be reached here; the door runs on the local console\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DropFile record = read_node({{"door32.sys", c.contents}}, c.machine_port);
        // ASSERT rather than EXPECT: with differing sizes the loop below could index past the end
        // of c.taken.
        ASSERT_EQ(taken_.size(), c.taken.size());
        for (std::size_t i = 0; i < taken_.size(); ++i) {
            EXPECT_EQ(taken_[i].comm_type, c.taken[i].comm_type);
            EXPECT_EQ(taken_[i].handle, c.taken[i].handle);
            EXPECT_EQ(taken_[i].speed, c.taken[i].speed);
        }
        EXPECT_EQ(record.get_port(), c.port);
        EXPECT_EQ(record.get_baud(), c.baud);
        EXPECT_EQ(errors(), c.message);
    }
}

TEST_F(DropFileForms, Door32SysKeepsItsOtherLines) {
    DropFile record = read_node(
        {{"DOOR32.SYS", "2\r\n7\r\n38400\r\nThe Board\r\n12\r\nAda Lovelace\r\nada\r\n255\r\n"
                        "59\r\n1\r\n4\r\n"}});

    EXPECT_STREQ(record.door32.bbs_name, "The Board");
    EXPECT_STREQ(record.door32.real_name, "Ada Lovelace");
    EXPECT_STREQ(record.door32.alias, "ada");
    EXPECT_STREQ(record.door32.minutes_left, "59");
    EXPECT_EQ(record.door32.node, 4);
    EXPECT_STREQ(record.user_name, "") << "the door.sav record takes only the port and speed";
}

// The sysop's log names the node only when the drop file says which it is.
TEST_F(DropFileForms, OnlyDoor32SysLineElevenGivesTheNode) {
    const std::string door32_head = "2\r\n5\r\n38400\r\nBBS\r\n1\r\nAda\r\nada\r\n10\r\n60\r\n1\r\n";
    const std::string ten_lines = "COM1:\r\n2400\r\n8\r\n1\r\n2400\r\nY\r\nY\r\nY\r\nY\r\nAda\r\n";
    const struct {
        const char* name;
        std::string contents;
        int node;
    } cases[] = {
        {"door32.sys", door32_head + "7\r\n", 7},  {"door32.sys", door32_head, -1},
        {"door32.sys", door32_head + "x\r\n", -1}, {"door.sav", ten_lines + "7\r\n", -1},
        {"DOOR.SYS", ten_lines + "7\r\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (": " + c.contents));
        EXPECT_EQ(read_node({{c.name, c.contents.c_str()}}).node(), c.node);
    }
    EXPECT_EQ(read_node({}).node(), -1);
}

TEST_F(DropFileForms, TheDropFileTheBbsNamesIsTheOneRead) {
    // Set before read_node, since the file is chosen while the DropFile is being constructed. The
    // named file wins even over a door.sav, which would have given port 2.
    host::set_named_location(".", "node4.sys");
    DropFile named = read_node({{"door.sav", "COM2:\n2400\n"}, {"NODE4.SYS", "COM3:\n9600\n"}});
    EXPECT_STREQ(drop_file_read(), "node4.sys");
    EXPECT_EQ(named.get_port(), 3);

    // A named file is still read in the format its name implies, in any case: port 1 is the
    // machine's answer to the hand-over, not something written in either file.
    host::set_named_location(".", "Door32.sys");
    EXPECT_EQ(read_node({{"door.sav", "COM2:\n2400\n"}, {"DOOR32.SYS", "2\n6\n0\n"}}).get_port(), 1);

    // A named file that does not exist is an error, with no falling back: port 0 results although
    // door.sav offers COM2.
    host::set_named_location(".", "gone.sys");
    DropFile missing = read_node({{"door.sav", "COM2:\n2400\n"}});
    EXPECT_EQ(missing.get_port(), 0);
    EXPECT_EQ(errors(), "Cannot open gone.sys");
}

TEST_F(DropFileForms, ALineOneThatNearlyNamesAPortIsNamed) {
    const std::string local = "; the door runs on the local console\n";
    // Spaces after the colon are accepted, but a space in front, lower case or a lacking colon is
    // not. Texts further from a port name, such as "LOCAL" or "COM5:", give the local console
    // without a message. Unprintable bytes are quoted in hex, a tab as \x09. The byte-order mark
    // is a separate literal because the C of COM1 would otherwise be read as one more hex digit of
    // \xBF.
    const struct {
        const char* line;
        int port;
        std::string message;
    } cases[] = {
        {"COM1", 0, "DOOR.SAV line 1 is \"COM1\", not a port name (COM1: to COM4:)" + local},
        {"com1:", 0, "DOOR.SAV line 1 is \"com1:\", not a port name (COM1: to COM4:)" + local},
        {"\xEF\xBB\xBF"
         "COM1:",
         0, "DOOR.SAV line 1 is \"\\xEF\\xBB\\xBFCOM1:\", not a port name (COM1: to COM4:)" + local},
        {"COM2 \t", 0, "DOOR.SAV line 1 is \"COM2 \\x09\", not a port name (COM1: to COM4:)" + local},
        {" COM4:", 0, "DOOR.SAV line 1 is \" COM4:\", not a port name (COM1: to COM4:)" + local},
        {"COM1:  ", 1, ""},
        {"COM0:", 0, ""},
        {"COM5:", 0, ""},
        {"LOCAL", 0, ""},
        {"COM1 at 2400", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The temporary string lives to the end of this full expression, long enough for read_node
        // to write the file from its c_str().
        DropFile record = read_node({{"door.sav", (std::string(c.line) + "\r\n2400\r\n").c_str()}});
        EXPECT_EQ(record.get_port(), c.port);
        EXPECT_EQ(errors(), c.message);
    }
}

}  // namespace
}  // namespace door_test
