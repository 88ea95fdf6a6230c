/*
 * Checks how a setting string becomes a serial line and when that line really opens. Lines are
 * built with `wire_line`, or with `wire_lines` for a whole machine, and then driven through their
 * output, send and service calls while `Complaints` records what is reported. Creating a line and
 * opening it are separate steps, so the tests look at the state before the first raised output or
 * byte sent as well as after it. The last test goes through the UART registers instead and watches
 * the result on a pty.
 */
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/host/lines/wiring.h"
#include "platform/host/pc/machine.h"
#include "tests/host/test_lines_support.h"

namespace {

struct Complaints {
    std::vector<std::string> lines;
    // The callback captures `this`, so the object must stay in place and outlive every report made
    // through it.
    host::line_report sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

// Raises both outputs, sends a byte, drops the second output and services the line, so a report
// repeated by a later call would show up as an extra entry.
void drive(host::Line& line) {
    line.set_speed(2400);
    line.set_outputs(true, true);
    line.send('x');
    line.set_outputs(true, false);
    line.service();
}

TEST(Wiring, ABadAddressLeavesNothingAttachedAndSaysSoOnce) {
    const char* settings[] = {"tcp-listen:70000", "tcp:nohost", "serial:1", "/dev/ttyS0,fast", "fd:three"};
    for (const char* setting : settings) {
        Complaints complaints;
        std::unique_ptr<host::Line> line = host::wire_line(2, setting, complaints.sink());
        drive(*line);
        ASSERT_EQ(complaints.lines.size(), 1u) << setting;
        // `rfind` with position 0 can match only at the start, so this pins the prefix and leaves
        // the reason after it free.
        EXPECT_EQ(complaints.lines[0].rfind("COM2: bad line address \"" + std::string(setting) + "\": ", 0),
                  0u)
            << complaints.lines[0];
        EXPECT_FALSE(line->inputs().dcd);
    }
}

TEST(Wiring, ALineIsOpenedWhenTheProgramFirstRaisesAnOutputAndComplainsOnce) {
    Complaints complaints;
    std::unique_ptr<host::Line> line = host::wire_line(3, "/no/such/tty", complaints.sink());
    line->set_speed(9600);
    // Setting both outputs low must not count as opening the line.
    line->set_outputs(false, false);
    line->service();
    EXPECT_TRUE(complaints.lines.empty()) << "not driven yet";
    drive(*line);
    // The second round proves that a failed open is not reported again.
    drive(*line);
    EXPECT_EQ(complaints.lines,
              std::vector<std::string>{"COM3: cannot open /no/such/tty: No such file or directory"});
}

TEST(Wiring, TheFirstByteSentAlsoOpensTheLine) {
    Complaints complaints;
    std::unique_ptr<host::Line> line = host::wire_line(1, "tty:/no/such/tty", complaints.sink());
    line->send('x');
    EXPECT_EQ(complaints.lines.size(), 1u);
}

TEST(Wiring, AnEmptySettingMeansNothingAttached) {
    Complaints complaints;
    std::unique_ptr<host::Line> line = host::wire_line(4, "", complaints.sink());
    drive(*line);
    EXPECT_TRUE(complaints.lines.empty());
    EXPECT_TRUE(line->paced());
}

// A port the program never opens offers nothing to the network; the one
// it opens listens from then on, and a port already taken says so then.
TEST(Wiring, AListeningLineListensOnlyOnceTheProgramOpensIt) {
    int port = 0;
    int probe = line_test::listen_loopback(port);
    close(probe);
    Complaints complaints;
    std::string setting = "tcp-listen:" + std::to_string(port) + ",nopace";
    std::unique_ptr<host::Line> line = host::wire_line(1, setting.c_str(), complaints.sink());
    EXPECT_FALSE(line->paced());
    EXPECT_EQ(line->poll_fd(), -1);
    EXPECT_LT(line_test::connect_loopback(port), 0) << "listening before the program opened the port";
    // The second output alone is enough to open the line.
    line->set_outputs(false, true);
    EXPECT_GE(line->poll_fd(), 0);
    int caller = line_test::connect_loopback(port);
    EXPECT_GE(caller, 0);
    EXPECT_TRUE(line_test::service_until(*line, [&] { return line->inputs().dcd; }));
    close(caller);

    int taken = line_test::listen_loopback(port);
    std::unique_ptr<host::Line> busy = host::wire_line(2, ("tcp-listen:" + std::to_string(port)).c_str(),
                                                       complaints.sink());
    // The port is already held here, yet creating the line reports nothing; the bind fails only
    // once `drive` raises an output.
    EXPECT_TRUE(complaints.lines.empty());
    drive(*busy);
    EXPECT_EQ(complaints.lines, std::vector<std::string>{"COM2: cannot listen on 127.0.0.1:" +
                                                         std::to_string(port) + ": Address already in use"});
    close(taken);
}

// The program's own register writes open the line: the UART's MCR write
// raises DTR, the tty goes raw at the programmed speed, and what the
// program writes to THR comes out on the far side of the pty.
TEST(Wiring, TheUartDrivesAWiredPty) {
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The lookup uses `at`, which throws for a name not in the map, so every variable asked for
    // needs an entry.
    std::map<std::string, std::string> environment{{"ORNAVEL_COM1", name},
                                                   {"ORNAVEL_COM2", "none"},
                                                   {"ORNAVEL_COM3", "none"},
                                                   {"ORNAVEL_COM4", "none"}};
    host::machine_options options;
    options.simulated_time = true;
    host::Machine m(options);
    Complaints complaints;
    host::wire_lines(
        m, [&](const char* variable) { return environment.at(variable).c_str(); }, complaints.sink());

    // Terminal settings belong to the pty, not to a descriptor, so `slave` shows what the line
    // changes through its own open.
    termios before;
    tcgetattr(slave, &before);
    EXPECT_NE(before.c_lflag & ICANON, 0u) << "a fresh pty is cooked; nothing has opened it yet";

    constexpr std::uint16_t com1 = 0x3F8;
    m.out(com1 + 3, 0x83);  // DLAB, 8N1
    m.out(com1 + 0, 48);    // 115200 / 48 = 2400 bit/s
    m.out(com1 + 1, 0);
    // Clearing DLAB turns offset 0 back into the transmit register; otherwise the 'Z' would land
    // in the divisor latch.
    m.out(com1 + 3, 0x03);
    m.out(com1 + 4, 0x0B);  // DTR, RTS, OUT2
    m.out(com1 + 0, 'Z');
    // Ten bits at 2400 bit/s take about 4.2 ms, so 20 ms of simulated time is ample for one
    // character.
    m.wait_until(m.now() + host::milliseconds(20));

    termios after;
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag & ICANON, 0u);
    EXPECT_EQ(cfgetospeed(&after), speed_t(B2400));
    EXPECT_EQ(line_test::read_fd(master, 1), "Z");
    EXPECT_TRUE(complaints.lines.empty());
    close(master);
    close(slave);
}

}  // namespace
