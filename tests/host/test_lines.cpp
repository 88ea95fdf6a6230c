#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/dos_services/termination.h"
#include "platform/host/lines/line_address.h"
#include "platform/host/lines/line_backends.h"
#include "platform/host/lines/line_telnet.h"
#include "platform/host/lines/wiring.h"
#include "tests/host/test_lines_support.h"

namespace {

using host::line_address;
using namespace std::string_literals;
using line_test::receive;
using line_test::send;

std::string text(const std::deque<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::unique_ptr<host::Line> open(const std::string& setting) {
    line_address address;
    std::string error;
    EXPECT_TRUE(host::parse_line_address(setting, address, error)) << error;
    std::unique_ptr<host::Line> line = host::open_line(address, error);
    EXPECT_NE(line, nullptr) << error;
    return line;
}

// The forms a descriptor line reaches the machine in: the backend itself,
// and through the wiring's line, with and without the utf8 layer.
struct line_form {
    const char* name;
    bool wired;
    const char* options;
};
constexpr line_form descriptor_forms[] = {{"backend", false, ""},
                                          {"wired", true, ""},
                                          {"wired, utf8", true, ",utf8"}};

std::unique_ptr<host::Line> open_in_form(const line_form& form, int fd) {
    const std::string setting = "fd:" + std::to_string(fd) + form.options;
    return form.wired ? host::wire_line(1, setting.c_str(), [](std::string_view) {}) : open(setting);
}

// ---- addresses ----

TEST(LineAddress, GoodAddresses) {
    using kind = line_address::kind;
    struct {
        const char* text;
        kind type;
        const char* where;  // path, host:port or fd
        bool telnet, paced;
    } cases[] = {
        {"/dev/ttyS1", kind::tty, "/dev/ttyS1", false, true},
        {"tty:/dev/pts/3,nopace", kind::tty, "/dev/pts/3", false, false},
        {"./ttyfile", kind::tty, "./ttyfile", false, true},
        {"tcp-listen:2323,telnet,nopace", kind::tcp_listen, "127.0.0.1:2323", true, false},
        {"tcp-listen:0.0.0.0:23", kind::tcp_listen, "0.0.0.0:23", false, true},
        {"tcp-listen:[::1]:2323", kind::tcp_listen, "::1:2323", false, true},
        {"tcp:localhost:4000,telnet", kind::tcp_connect, "localhost:4000", true, true},
        {"fd:3", kind::descriptor, "3", false, true},
        {"none", kind::none, "", false, true},
        {"none,nopace", kind::none, "", false, false},
        {"stdio", kind::stdio, "", false, true},
        {"stdio,telnet", kind::stdio, "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        line_address address;
        std::string error;
        ASSERT_TRUE(host::parse_line_address(c.text, address, error)) << error;
        EXPECT_EQ(address.type, c.type);
        std::string where = address.type == kind::tty          ? address.path
                            : address.type == kind::descriptor ? std::to_string(address.fd)
                            : address.type == kind::none       ? ""
                            : address.type == kind::stdio      ? ""
                                                               : address.host + ":" + address.port;
        EXPECT_EQ(where, c.where);
        EXPECT_EQ(address.telnet, c.telnet);
        EXPECT_EQ(address.paced, c.paced);
    }
}

TEST(LineAddress, BadAddressesSayWhy) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"tcp-listen:99999", "bad port \"99999\""},
        {"tcp-listen:", "bad port \"\""},
        {"tcp-listen:localhost:", "bad port \"\""},
        {"tcp-listen::23", "no host"},
        {"tcp:2323", "no host"},
        {"tcp:host:http", "bad port \"http\""},
        {"fd:", "bad descriptor \"\""},
        {"fd:-1", "bad descriptor \"-1\""},
        {"udp:1234", "unknown line type"},
        {"", "unknown line type"},
        {"tty:", "unknown line type"},
        {"/dev/ttyS0,telnet,fast", "unknown option \"fast\""},
        {"none,", "unknown option \"\""},
    };
    for (const auto& c : cases) {
        line_address address;
        std::string error;
        EXPECT_FALSE(host::parse_line_address(c.text, address, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// ---- telnet ----

TEST(Telnet, GreetingPutsTheClientInCharacterMode) {
    std::deque<std::uint8_t> out;
    host::TelnetFilter::greet(out);
    EXPECT_EQ(text(out), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");
}

TEST(Telnet, ClientBytesBecomeDataAndAnswers) {
    struct {
        std::string from_client, data, answer;
    } cases[] = {
        {"plain", "plain", ""},
        {"\xff\xff", "\xff", ""},
        {std::string("a\r\0b", 4), "a\rb", ""},
        {"a\r\nb", "a\rb", ""},
        {std::string("\r\r\0", 3), "\r\r", ""},
        {"\r", "\r", ""},
        {"\n", "\n", ""},
        // Confirmations of what we asked for get no answer.
        {"\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03", "", ""},
        // Binary transmission is agreed both ways, each change answered
        // once; code page 437 and byte 255 then pass as before.
        {"\xff\xfd\x00\xff\xfb\x00\xff\xfd\x00\xc9\xff\xff"s, "\xc9\xff", "\xff\xfb\x00\xff\xfd\x00"s},
        {"\xff\xfd\x00\xff\xfe\x00\xff\xfb\x00\xff\xfc\x00"s, "",
         "\xff\xfb\x00\xff\xfc\x00\xff\xfd\x00\xff\xfe\x00"s},
        {"\xff\xfb\x00"
         "a\r\0b"s,
         "a\rb", "\xff\xfd\x00"s},
        // Everything else is refused.
        {"\xff\xfd\x18", "", "\xff\xfc\x18"},
        {"\xff\xfb\x1f", "", "\xff\xfe\x1f"},
        {"\xff\xfc\x05\xff\xfe\x05", "", ""},
        // Turned off and on again, each change answered once.
        {"\xff\xfe\x01\xff\xfe\x01\xff\xfd\x01", "", "\xff\xfc\x01\xff\xfb\x01"},
        {"\xff\xfc\x03\xff\xfb\x03", "", "\xff\xfe\x03\xff\xfd\x03"},
        // Subnegotiations and bare commands are dropped.
        {std::string("\xff\xfa\x18\x00xterm\xff\xf0ok", 13), "ok", ""},
        {"\xff\xfa\x1f\xff\xff\x01\xff\xf0z", "z", ""},
        {"\xff\xf1x\xff\xf9y", "xy", ""},
    };
    for (const auto& c : cases) {
        host::TelnetFilter filter;
        std::deque<std::uint8_t> data, answer;
        for (char byte : c.from_client) {
            filter.take(static_cast<std::uint8_t>(byte), data, answer);
        }
        EXPECT_EQ(text(data), c.data) << testing::PrintToString(c.from_client);
        EXPECT_EQ(text(answer), c.answer) << testing::PrintToString(c.from_client);
    }
}

// A subnegotiation whose end never comes is dropped after a small limit,
// and the client's typing reaches the program again; one of ordinary
// length keeps everything up to its end out of the data.
TEST(Telnet, AnEndlessSubnegotiationIsDroppedAndTypingComesThrough) {
    struct {
        std::size_t length;
        bool dropped;
    } cases[] = {{200, false}, {100000, true}};
    for (const auto& c : cases) {
        host::TelnetFilter filter;
        std::deque<std::uint8_t> data, answer;
        std::string sent = "\xff\xfa\x18" + std::string(c.length, 'q');
        for (char byte : sent) {
            filter.take(static_cast<std::uint8_t>(byte), data, answer);
        }
        for (char byte : std::string("\xff\xf0typed")) {
            filter.take(static_cast<std::uint8_t>(byte), data, answer);
        }
        std::string got = text(data);
        EXPECT_EQ(got.size() >= 5 && got.compare(got.size() - 5, 5, "typed") == 0, true) << c.length;
        EXPECT_EQ(got.size() > 5, c.dropped) << c.length;
        EXPECT_LT(got.size(), c.length) << c.length;
    }
}

TEST(Telnet, ByteTwoFiftyFiveGoesOutDoubled) {
    std::deque<std::uint8_t> out;
    for (std::uint8_t byte : {std::uint8_t{'a'}, std::uint8_t{255}, std::uint8_t{0}, std::uint8_t{254}}) {
        host::TelnetFilter::put(byte, out);
    }
    EXPECT_EQ(text(out), std::string("a\xff\xff\0\xfe", 5));
}

// ---- TCP ----

class TcpListen : public ::testing::Test {
protected:
    void SetUp() override {
        line = open("tcp-listen:0");
        ASSERT_NE(line, nullptr);
        port = static_cast<host::TcpListenLine&>(*line).local_port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        for (int fd : clients) {
            close(fd);
        }
    }
    int call() {
        int fd = line_test::connect_loopback(port);
        clients.push_back(fd);
        return fd;
    }
    bool carrier() { return line->inputs().dcd; }

    std::unique_ptr<host::Line> line;
    int port = 0;
    std::vector<int> clients;
};

TEST_F(TcpListen, ACallerBringsCarrierAndBytesGoBothWays) {
    EXPECT_FALSE(carrier());
    int caller = call();
    ASSERT_TRUE(line_test::service_until(*line, [&] { return carrier(); }));
    EXPECT_TRUE(line->inputs().dsr && line->inputs().cts);
    std::string all_bytes;
    for (int byte = 0; byte < 256; ++byte) {
        all_bytes += static_cast<char>(byte);
    }
    line_test::write_fd(caller, all_bytes);
    EXPECT_EQ(receive(*line, 256), all_bytes);
    send(*line, all_bytes);
    EXPECT_EQ(line_test::read_fd(caller, 256), all_bytes);
}

// Refused: the connection fails, or ends before a single byte came.
bool refused(int caller) {
    return caller < 0 || line_test::sees_end_of_file(caller);
}

TEST_F(TcpListen, ASecondCallerIsRefusedWhileTheFirstStays) {
    int first = call();
    ASSERT_TRUE(line_test::service_until(*line, [&] { return carrier(); }));
    int second = call();
    line->service();
    EXPECT_TRUE(refused(second));
    line_test::write_fd(first, "still here");
    EXPECT_EQ(receive(*line, 10), "still here");
}

// The session was the first caller's: whoever calls after the hang-up must
// not land in it, whichever side hung up.
TEST_F(TcpListen, NobodyGetsInAfterTheCallEnds) {
    struct {
        const char* who_hangs_up;
        bool by_dtr;
    } cases[] = {{"the program, by DTR", true}, {"the caller", false}};
    for (const auto& c : cases) {
        SetUp();
        send(*line, "splash");
        int first = call();
        ASSERT_TRUE(line_test::service_until(*line, [&] { return carrier(); })) << c.who_hangs_up;
        EXPECT_EQ(line_test::read_fd(first, 6), "splash");
        if (c.by_dtr) {
            line->set_outputs(true, true);
            line->set_outputs(false, true);
        } else {
            close(first);
            clients.pop_back();
        }
        ASSERT_TRUE(line_test::service_until(*line, [&] { return !carrier(); })) << c.who_hangs_up;
        int next = call();
        line->service();
        EXPECT_TRUE(refused(next)) << c.who_hangs_up;
        EXPECT_FALSE(carrier()) << c.who_hangs_up;
    }
}

TEST_F(TcpListen, OutputsLowBeforeDtrWasRaisedKeepTheCaller) {
    call();
    ASSERT_TRUE(line_test::service_until(*line, [&] { return carrier(); }));
    line->set_outputs(false, false);
    EXPECT_TRUE(carrier());
}

TEST_F(TcpListen, TheCallerHangingUpDropsCarrier) {
    int caller = call();
    ASSERT_TRUE(line_test::service_until(*line, [&] { return carrier(); }));
    close(caller);
    clients.clear();
    EXPECT_TRUE(line_test::service_until(*line, [&] { return !carrier(); }));
}

TEST(TcpTelnet, NegotiatesAndCarriesByte255AndEnter) {
    std::unique_ptr<host::Line> line = open("tcp-listen:0,telnet");
    int caller = line_test::connect_loopback(static_cast<host::TcpListenLine&>(*line).local_port());
    ASSERT_TRUE(line_test::service_until(*line, [&] { return line->inputs().dcd; }));
    EXPECT_EQ(line_test::read_fd(caller, 9), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");
    // A typical client answer, an option we refuse, then typing.
    line_test::write_fd(caller, std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x18"
                                            "a\xff\xff\r\0",
                                            14));
    EXPECT_EQ(receive(*line, 3), "a\xff\r");
    EXPECT_EQ(line_test::read_fd(caller, 3), "\xff\xfe\x18");
    send(*line, "\xff!");
    EXPECT_EQ(line_test::read_fd(caller, 3), "\xff\xff!");
    close(caller);
}

// A caller who does not take the door's output loses the oldest of it
// past the cap, but only in whole units: half of an escaped 255 left
// behind would turn the next byte into a telnet command.
TEST(TcpTelnet, OutputPastTheCapIsDroppedOnlyWhole) {
    std::unique_ptr<host::Line> line = open("tcp-listen:0,telnet");
    auto& stream = static_cast<host::StreamLine&>(*line);
    const std::size_t cap = host::StreamLine::default_output_cap;
    for (std::size_t i = 0; i < cap / 2 + 1; ++i) {
        line->send(255);  // held for the first caller, two bytes each
    }
    line->send('A');
    const int caller = line_test::connect_loopback(static_cast<host::TcpListenLine&>(*line).local_port());
    const std::string greeting = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";
    const std::size_t expected = greeting.size() + cap - 1;
    std::string wire;
    std::thread reader([&] { wire = line_test::read_fd(caller, expected); });
    EXPECT_TRUE(
        line_test::service_until(*line, [&] { return stream.connected() && stream.queued_output() == 0; }));
    reader.join();
    EXPECT_EQ(wire, greeting + std::string(cap - 2, '\xff') + "A");
    close(caller);
}

TEST(TcpConnect, ConnectsOutAndRefusalIsOneLine) {
    int port = 0;
    int listener = line_test::listen_loopback(port);
    std::unique_ptr<host::Line> line = open("tcp:127.0.0.1:" + std::to_string(port));
    int far_end = accept(listener, nullptr, nullptr);
    ASSERT_GE(far_end, 0);
    EXPECT_TRUE(line->inputs().dcd);
    send(*line, "out");
    EXPECT_EQ(line_test::read_fd(far_end, 3), "out");
    close(far_end);
    close(listener);

    line_address address;
    std::string error;
    ASSERT_TRUE(host::parse_line_address("tcp:127.0.0.1:" + std::to_string(port), address, error));
    EXPECT_EQ(host::open_line(address, error), nullptr);
    EXPECT_EQ(error, "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

// A client that floods us with requests and never reads: our answers stay
// within the output cap, and each service returns after a bounded amount
// of reading so that the program keeps running.
TEST(TcpTelnet, AFloodOfRequestsIsAnsweredWithinTheCapAndNeverStarvesTheProgram) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int size = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    std::unique_ptr<host::Line> line = open("fd:" + std::to_string(pair[0]) + ",telnet");
    auto& stream = static_cast<host::StreamLine&>(*line);
    fcntl(pair[1], F_SETFL, O_NONBLOCK);
    std::string requests;
    for (int i = 0; i < 100000; ++i) {
        requests += "\xff\xfd\x05";
    }
    std::size_t most_queued = 0;
    for (int round = 0; round < 40; ++round) {
        std::size_t at = 0;
        while (at < requests.size()) {
            ssize_t n = write(pair[1], requests.data() + at, requests.size() - at);
            if (n <= 0) {
                break;
            }
            at += static_cast<std::size_t>(n);
        }
        line->service();
        most_queued = std::max(most_queued, stream.queued_output());
        int unread = 0;
        ioctl(pair[0], FIONREAD, &unread);
        EXPECT_GT(unread, 0) << "one service read everything the client had sent";
    }
    EXPECT_GT(most_queued, 0u);
    EXPECT_LE(most_queued, std::size_t{1} << 20);
    close(pair[1]);
}

// ---- inherited descriptors ----

TEST(DescriptorLine, AnInheritedSocketCarriesBytesAndDtrDropHangsItUp) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::unique_ptr<host::Line> line = open("fd:" + std::to_string(pair[0]));
    EXPECT_TRUE(line->inputs().dcd);
    line_test::write_fd(pair[1], "in");
    EXPECT_EQ(receive(*line, 2), "in");
    send(*line, "out");
    EXPECT_EQ(line_test::read_fd(pair[1], 3), "out");
    line->set_outputs(true, true);
    line->set_outputs(false, false);
    EXPECT_FALSE(line->inputs().dcd);
    EXPECT_TRUE(line_test::sees_end_of_file(pair[1]));
    close(pair[1]);
}

// A descriptor line tells the machine when it may have news, so that a
// boundary need not look at its UART otherwise: after it connects, after a
// service (bytes may have come) and after it hangs up, and not in between.
// Each time it rings the machine's doorbell, through the wiring's line and
// the utf8 layer too: a machine that found its lines quiet looks at them
// again only when one rings.
TEST(DescriptorLine, TellsItsNewsOnlyWhenSomethingMayHaveChanged) {
    for (const line_form& form : descriptor_forms) {
        SCOPED_TRACE(form.name);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::unique_ptr<host::Line> line = open_in_form(form, pair[0]);
        bool rung = false;
        line->set_doorbell(&rung);
        line->set_outputs(true, true);  // the wiring opens its line when driven
        EXPECT_TRUE(line->take_news()) << "connected: carrier came up";
        EXPECT_FALSE(line->take_news());
        send(*line, "out");
        EXPECT_FALSE(line->take_news()) << "sending brings no news";
        rung = false;
        line_test::write_fd(pair[1], "in");
        line->service();
        EXPECT_TRUE(rung) << "a service may have brought bytes";
        EXPECT_TRUE(line->take_news());
        EXPECT_FALSE(line->take_news());
        rung = false;
        line->set_outputs(false, false);
        EXPECT_TRUE(rung) << "hung up";
        EXPECT_TRUE(line->take_news()) << "hung up: carrier fell";
        close(pair[1]);
    }
}

// A caller whose unread input is more than the line reads ahead leaves
// the descriptor readable for good: the line must say it takes nothing
// now, or every wait of the machine returns at once and the door spins,
// and say so again once the UART has taken bytes. The same holds through
// the wiring's line, which is what the machine polls.
TEST(DescriptorLine, ABacklogBeyondTheReadAheadIsLeftOutOfTheWaits) {
    for (const line_form& form : descriptor_forms) {
        SCOPED_TRACE(form.name);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::unique_ptr<host::Line> line = open_in_form(form, pair[0]);
        line->set_outputs(true, true);  // the wiring opens its line when driven
        ASSERT_EQ(fcntl(pair[1], F_SETFL, O_NONBLOCK), 0);
        const std::string block(4096, 'b');
        std::size_t written = 0;
        while (written < (std::size_t{1} << 20) && ::write(pair[1], block.data(), block.size()) > 0) {
            written += block.size();
        }
        ASSERT_GT(written, std::size_t{1} << 16) << "the socket holds too little to show it";
        EXPECT_TRUE(line_test::service_until(*line, [&] { return !line->wants_input(); }));
        pollfd readable{line->poll_fd(), POLLIN, 0};
        EXPECT_EQ(poll(&readable, 1, 0), 1) << "the backlog is still in the kernel";
        std::uint8_t byte;
        for (int taken = 0; taken < 8192 && line->receive(byte); ++taken) {
        }
        EXPECT_TRUE(line->wants_input());
        close(pair[1]);
    }
}

// Sending never blocks: what the far end does not take yet stays queued,
// and is handed over when the program ends.
TEST(DescriptorLine, QueuedOutputIsHandedOverAtTheEnd) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::unique_ptr<host::Line> line = open("fd:" + std::to_string(pair[0]));
    std::string closing(300000, 'c');
    send(*line, closing);
    EXPECT_GT(static_cast<host::StreamLine&>(*line).queued_output(), 0u) << "the socket took it all at once";
    std::string arrived;
    std::thread reader([&] { arrived = line_test::read_fd(pair[1], closing.size()); });
    line->finish();
    reader.join();
    EXPECT_EQ(arrived.size(), closing.size());
    close(pair[1]);
}

// The machine waits only for readable descriptors; output the host refused
// must still go out while the program waits for a key.
TEST(DescriptorLine, RefusedOutputWakesTheMachineToBeRetried) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::unique_ptr<host::Line> line = open("fd:" + std::to_string(pair[0]));
    auto& stream = static_cast<host::StreamLine&>(*line);
    std::string screen(300000, 's');
    send(*line, screen);
    ASSERT_GT(stream.queued_output(), 0u);
    std::string arrived;
    std::thread reader([&] { arrived = line_test::read_fd(pair[1], screen.size()); });
    for (int pass = 0; pass < 1000 && stream.queued_output() > 0; ++pass) {
        pollfd waiting{line->poll_fd(), POLLIN, 0};
        ASSERT_EQ(poll(&waiting, 1, 5000), 1) << "nothing woke the machine";
        line->service();
    }
    reader.join();
    EXPECT_EQ(arrived.size(), screen.size());
    close(pair[1]);
}

// The BBS shares the descriptor's file status flags with the door: they
// must never change, or the BBS's next blocking read fails with EAGAIN.
TEST(DescriptorLine, TheBbsDescriptorKeepsItsFlags) {
    struct {
        const char* kind;
        bool socket;
    } kinds[] = {{"socket", true}, {"pty", false}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        int mine = -1, theirs = -1;
        if (k.socket) {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            mine = pair[0];
            theirs = pair[1];
        } else {
            ASSERT_EQ(openpty(&theirs, &mine, nullptr, nullptr, nullptr), 0);
        }
        int bbs_copy = dup(mine);
        const int before = fcntl(bbs_copy, F_GETFL);
        {
            std::unique_ptr<host::Line> line = open("fd:" + std::to_string(mine));
            EXPECT_EQ(fcntl(bbs_copy, F_GETFL), before) << "while the door runs";
            line_test::write_fd(theirs, "in");
            EXPECT_EQ(receive(*line, 2), "in");
            send(*line, "out");
            EXPECT_EQ(line_test::read_fd(theirs, 3), "out");
            line->finish();
        }
        EXPECT_EQ(fcntl(bbs_copy, F_GETFL), before) << "after the door";
        EXPECT_EQ(fcntl(bbs_copy, F_GETFL) & O_NONBLOCK, 0);
        close(bbs_copy);
        close(theirs);
        if (!k.socket) {
            close(mine);
        }
    }
}

TEST(DescriptorLine, AClosedDescriptorCannotBeOpened) {
    line_address address;
    std::string error;
    ASSERT_TRUE(host::parse_line_address("fd:987", address, error));
    EXPECT_EQ(host::open_line(address, error), nullptr);
    EXPECT_EQ(error, "cannot use fd:987: Bad file descriptor");
}

// ---- tty ----

class PtyLine : public ::testing::Test {
protected:
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slave_name = name;
        line = open(slave_name);
        ASSERT_NE(line, nullptr);
    }
    void TearDown() override {
        if (master >= 0) {
            close(master);
        }
        close(slave);
    }
    termios mode() {
        termios t;
        EXPECT_EQ(tcgetattr(slave, &t), 0);
        return t;
    }

    int master = -1, slave = -1;
    std::string slave_name;
    std::unique_ptr<host::Line> line;
};

TEST_F(PtyLine, IsRawEightBitWithoutHangupOnClose) {
    termios t = mode();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS | PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
}

TEST_F(PtyLine, EveryByteGoesBothWaysUnchanged) {
    std::string all_bytes;
    for (int byte = 0; byte < 256; ++byte) {
        all_bytes += static_cast<char>(byte);
    }
    line_test::write_fd(master, all_bytes);
    EXPECT_EQ(receive(*line, 256), all_bytes);
    send(*line, all_bytes);
    EXPECT_EQ(line_test::read_fd(master, 256), all_bytes);
}

TEST_F(PtyLine, SpeedFollowsTheDivisorLatch) {
    struct {
        unsigned programmed;
        speed_t expected;
    } cases[] = {
        {115200 / 1047, B110}, {2400, B2400},     {115200 / 12, B9600}, {115200 / 3, B38400},
        {115200 / 2, B57600},  {115200, B115200}, {115200 / 2304, B50},
    };
    for (const auto& c : cases) {
        line->set_speed(c.programmed);
        termios t = mode();
        EXPECT_EQ(cfgetospeed(&t), c.expected) << c.programmed;
        EXPECT_EQ(cfgetispeed(&t), c.expected) << c.programmed;
    }
}

TEST_F(PtyLine, CarrierStaysUpUntilTheFarSideCloses) {
    line->set_outputs(true, true);  // a pty has no modem lines: no effect, no harm
    line->service();
    EXPECT_TRUE(line->inputs().dcd);
    close(master);
    master = -1;
    EXPECT_TRUE(line_test::service_until(*line, [&] { return !line->inputs().dcd; }));
    EXPECT_EQ(line->poll_fd(), -1) << "a hung-up pty must not keep waking the machine";
}

// A tty as a BBS sets it up: hardware flow control, hang-up on close, its
// own speed. The door makes it raw for the call and gives every setting
// back, except that a tty it opened by path keeps HUPCL off so that its
// own close does not hang the caller up.
TEST(TtyLine, TheBbsSettingsAreGivenBack) {
    struct {
        const char* how;
        bool by_path;
        bool finished;  // the door's normal end, else only the line's end
    } ways[] = {{"fd:, normal end", false, true},
                {"fd:, line destroyed", false, false},
                {"tty:PATH, normal end", true, true}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        int master, slave;
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios bbs;
        ASSERT_EQ(tcgetattr(slave, &bbs), 0);
        bbs.c_cflag |= CRTSCTS | HUPCL;
        bbs.c_lflag |= ICANON | ECHO;
        cfsetispeed(&bbs, B38400);
        cfsetospeed(&bbs, B38400);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &bbs), 0);
        ASSERT_EQ(tcgetattr(slave, &bbs), 0);
        {
            std::unique_ptr<host::Line> line = open(way.by_path ? std::string("tty:") + name
                                                                : "fd:" + std::to_string(slave));
            line->set_speed(2400);
            termios during;
            tcgetattr(slave, &during);
            EXPECT_EQ(during.c_cflag & (CRTSCTS | HUPCL), 0u);
            EXPECT_EQ(cfgetospeed(&during), speed_t(B2400));
            if (way.finished) {
                line->finish();
            }
        }
        termios after;
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        tcflag_t expected_cflag = way.by_path ? bbs.c_cflag & ~tcflag_t(HUPCL) : bbs.c_cflag;
        EXPECT_EQ(after.c_cflag, expected_cflag);
        EXPECT_EQ(after.c_lflag, bbs.c_lflag);
        EXPECT_EQ(after.c_iflag, bbs.c_iflag);
        EXPECT_EQ(after.c_oflag, bbs.c_oflag);
        EXPECT_EQ(cfgetospeed(&after), speed_t(B38400));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(after.c_cc), sizeof after.c_cc),
                  std::string(reinterpret_cast<char*>(bbs.c_cc), sizeof bbs.c_cc));
        close(master);
        close(slave);
    }
}

// A crash or a signal that ends the process before the program can still
// gives the tty's settings back.
TEST(TtyLine, SettingsComeBackWhenTheProcessDiesOfASignal) {
    for (int signal_number : {SIGSEGV, SIGABRT, SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        int master, slave;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios bbs;
        tcgetattr(slave, &bbs);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            host::install_end_handlers();
            line_address address;
            std::string error;
            host::parse_line_address("fd:" + std::to_string(slave), address, error);
            std::unique_ptr<host::Line> line = host::open_line(address, error);
            termios raw;
            tcgetattr(slave, &raw);
            if (line == nullptr || (raw.c_lflag & ICANON) != 0) {
                _exit(8);
            }
            raise(signal_number);
            _exit(9);
        }
        int how = 0;
        waitpid(child, &how, 0);
        EXPECT_FALSE(WIFEXITED(how) && WEXITSTATUS(how) != 0) << "status " << WEXITSTATUS(how);
        termios after;
        tcgetattr(slave, &after);
        EXPECT_EQ(after.c_lflag, bbs.c_lflag);
        EXPECT_EQ(after.c_cflag, bbs.c_cflag);
        close(master);
        close(slave);
    }
}

bool held_exclusively(int fd) {
    int exclusive = 0;
    return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

std::string second_opener_error(const std::string& setting) {
    line_address address;
    std::string error;
    host::parse_line_address(setting, address, error);
    std::unique_ptr<host::Line> second = host::open_line(address, error);
    return second ? "opened twice" : error;
}

// A device opened by path is the session's alone: a second door is
// refused, other programs' opens too (TIOCEXCL), and the device is free
// again however the session ends.
TEST(TtyLine, ADeviceOpenedByPathIsHeldForTheSession) {
    enum class end { line_destroyed, normal_end, signal };
    for (end way : {end::line_destroyed, end::normal_end, end::signal}) {
        SCOPED_TRACE(static_cast<int>(way));
        int master, slave;
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        const std::string setting = std::string("tty:") + name;
        if (way == end::signal) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                host::install_end_handlers();
                std::unique_ptr<host::Line> line = open(setting);
                if (!held_exclusively(slave)) _exit(8);
                raise(SIGTERM);
                _exit(9);
            }
            int how = 0;
            waitpid(child, &how, 0);
            EXPECT_TRUE(WIFEXITED(how) && WEXITSTATUS(how) == 0) << how;
        } else {
            std::unique_ptr<host::Line> line = open(setting);
            EXPECT_TRUE(held_exclusively(slave));
            EXPECT_EQ(second_opener_error(setting),
                      "cannot open " + std::string(name) + ": in use by another program");
            if (way == end::normal_end) {
                line->finish();
            }
        }
        EXPECT_FALSE(held_exclusively(slave));
        EXPECT_NE(open(setting), nullptr) << "free again after the session";
        close(master);
        close(slave);
    }
}

TEST(TtyLine, APathThatIsNotATerminalCannotBeUsed) {
    line_address address;
    std::string error;
    ASSERT_TRUE(host::parse_line_address("/dev/null", address, error));
    EXPECT_EQ(host::open_line(address, error), nullptr);
    EXPECT_EQ(error.rfind("cannot use /dev/null: ", 0), 0u) << error;
    ASSERT_TRUE(host::parse_line_address("/no/such/tty", address, error));
    EXPECT_EQ(host::open_line(address, error), nullptr);
    EXPECT_EQ(error, "cannot open /no/such/tty: No such file or directory");
}

TEST(NoneLine, TakesBytesToNowhereWithCarrierDown) {
    std::unique_ptr<host::Line> line = open("none,nopace");
    send(*line, "lost");
    std::uint8_t byte;
    EXPECT_FALSE(line->receive(byte));
    EXPECT_FALSE(line->inputs().dcd);
    EXPECT_FALSE(line->paced());
    EXPECT_EQ(line->poll_fd(), -1);
}

}  // namespace
