// The send path: queuing bytes and strings, a full transmit ring, the drain
// at reset, and a port whose interrupt never comes.
#include "tests/serial/asynch_fixture.h"

namespace asynch_test {
namespace {

TEST_F(AsynchTest, ANulByteQueuesNothingAndLeavesTheEnableRegisterAlone) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 2400);
    port << '\0';
    port.outCh('\0');
    EXPECT_EQ(port.outCount(), 0);
    EXPECT_EQ(uart(2).ier(), 0x01);
    pc.advance(host::milliseconds(50));
    EXPECT_EQ(line.sent(), "");
}

struct string_row {
    const char* text;
    std::string on_the_line;
};

TEST_F(AsynchTest, StringsGoOutWithACarriageReturnBeforeEveryLineFeed) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 57600);
    const string_row rows[] = {
        {"a\nb", std::string("a\r\nb")},
        {"\n\n", std::string("\r\n\r\n")},
        {"x\r\ny", std::string("x\r\r\ny")},
        {"", std::string()},
        {"\x1b[2J\xff", std::string("\x1b[2J\xff")},
    };
    for (const string_row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.text)));
        for (int through_outstr = 0; through_outstr < 2; ++through_outstr) {
            line.clear_sent();
            if (through_outstr) {
                port.outStr(row.text);
            } else {
                port << row.text;
            }
            pc.advance(host::milliseconds(10));
            EXPECT_EQ(line.sent(), row.on_the_line);
        }
    }
}

TEST_F(AsynchTest, TheFirstQueuedByteEnablesAllFourCauses) {
    pc.line(2);
    open(2, 2400);
    port << 'a';
    EXPECT_EQ(uart(2).ier(), 0x0F);
}

// A UART that raises THR-empty only when its holding register empties,
// never on an enable write: each burst after an idle spell must still go
// out, since the driver starts an idle transmitter itself.
class AsynchOnThreOnlyOnEmptying : public AsynchTest {
protected:
    AsynchOnThreOnlyOnEmptying() : AsynchTest(sim::sim_options{.thre_rule = host::thre_rearm::never}) {}
};

TEST_F(AsynchOnThreOnlyOnEmptying, EveryBurstAfterAnIdleLineGoesOut) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 9600);
    for (const char* burst : {"a", "bc", "menu\n", "x"}) {
        pc.run([&] { port << burst; });
        pc.advance(host::milliseconds(100));
    }
    EXPECT_EQ(line.sent(), "abcmenu\r\nx");
    EXPECT_EQ(port.outCount(), 0);
}

// Sets the line speed behind the driver's back, as the host may leave it.
void program_divisor(std::uint16_t base, std::uint16_t divisor) {
    outportb(base + 3, 0x83);
    outportb(base, static_cast<std::uint8_t>(divisor & 0xFF));
    outportb(base + 1, static_cast<std::uint8_t>(divisor >> 8));
    outportb(base + 3, 0x03);
}

struct speed_row {
    unsigned believed_rate;  // what the driver was told
    unsigned line_rate;      // what the UART really runs at
};

// Puts the driver in service on COM2 as told; when the line really runs at
// another speed, the host left it so.
void start_at(const speed_row& row) {
    Asynch told(2, row.believed_rate);
    told.asynchInit();
    if (row.believed_rate == row.line_rate) {
        told.setBaud(row.line_rate);
    } else {
        program_divisor(COM_BASE[2], static_cast<std::uint16_t>(115200 / row.line_rate));
    }
}

// More than a full ring: no wait until the ring is full, then each byte
// waits for the interrupt routine; nothing lost, doubled or reordered. The
// last row is a host that left the UART slower than the driver was told:
// a slow transmitter that keeps moving is never given up on.
TEST_F(AsynchTest, AFullTransmitRingWaitsForTheInterruptRoutineAndLosesNothing) {
    const speed_row rows[] = {{2400, 2400}, {57600, 57600}, {110, 110}, {57600, 300}};
    const std::string bytes = pattern(1500, false);
    for (const speed_row row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.believed_rate << " bit/s believed, " << row.line_rate << " real");
        sim::ScriptedLine& line = pc.line(2);
        line.clear_sent();
        start_at(row);

        pc.run([&] {
            const host::nanoseconds start = pc.now();
            std::size_t queued = 0;
            while (queued < bytes.size() && pc.now() == start) {
                port << bytes[queued++];
            }
            EXPECT_GE(queued, std::size_t{ASYNCH_OUT_SIZE}) << "waited while the ring had room";
            EXPECT_LE(port.outCount(), ASYNCH_OUT_SIZE - 1);
            EXPECT_GE(line.sent().size(), 1u) << "the wait ended before a byte was sent";
            for (; queued < bytes.size(); ++queued) {
                port << bytes[queued];
            }
        });
        pc.advance(host::seconds(1100 * 10 / row.line_rate + 1));
        EXPECT_TRUE(same_bytes(line.sent(), bytes));
        port.asynchReset();
    }
}

// The second row's drain takes far longer than the driver's idea of the
// speed allows for a full ring: it must go on while bytes keep moving.
TEST_F(AsynchTest, TextQueuedJustBeforeResetAllReachesTheLine) {
    const std::string closing = text(2000);
    for (const speed_row row : {speed_row{2400, 2400}, speed_row{57600, 300}}) {
        SCOPED_TRACE(testing::Message()
                     << row.believed_rate << " bit/s believed, " << row.line_rate << " real");
        sim::ScriptedLine& line = pc.line(2);
        line.clear_sent();
        start_at(row);
        pc.run([&] {
            port << closing.c_str();
            port.asynchReset();
        });
        EXPECT_EQ(port.outCount(), 0);
        EXPECT_EQ(getvect(0x0B), nullptr);
        // What the UART itself still holds goes out without interrupts.
        pc.advance(host::milliseconds(100));
        EXPECT_TRUE(same_bytes(line.sent(), closing));
    }
}

// The ring empty is not the line done: the last frames are still in the
// UART. Reset lets them leave first, but a UART that never shows them
// gone (here: far slower than the driver was told) holds it up only a
// few frame times at the speed the driver knows.
TEST_F(AsynchTest, ResetWaitsForTheLastFramesToLeaveTheUartButNotForLong) {
    struct row {
        speed_row speed;
        const char* closing;
        const char* sent_by_reset;  // on the line when asynchReset returns
        host::nanoseconds longest;  // how long asynchReset may take
    };
    const row rows[] = {
        {{2400, 2400},
         "Thank you for using the Ornavel Door.",
         "Thank you for using the Ornavel Door.",
         host::milliseconds(200)},
        {{57600, 50}, "r.", "", host::milliseconds(5)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.speed.believed_rate << " bit/s believed, " << r.speed.line_rate << " real");
        sim::ScriptedLine& line = pc.line(2);
        line.clear_sent();
        start_at(r.speed);
        pc.run([&] { port << r.closing; });
        std::string at_reset;
        host::nanoseconds took = 0;
        pc.run([&] {
            while (port.outCount() != 0) {
                wait_for_interrupt();
            }
            const host::nanoseconds start = pc.now();
            port.asynchReset();
            took = pc.now() - start;
            at_reset = line.sent();
        });
        EXPECT_EQ(at_reset, r.sent_by_reset);
        EXPECT_LE(took, r.longest);
        pc.advance(host::seconds(1));
        EXPECT_EQ(line.sent(), r.closing) << "the UART lost what it held";
    }
}

TEST_F(AsynchTest, OutCountIsTheNumberOfQueuedBytesAfterTheWriteIndexWraps) {
    pc.line(2);
    open(2, 57600);
    port << text(1000).c_str();
    pc.advance(host::milliseconds(500));
    ASSERT_EQ(port.outCount(), 0);
    cut_interrupt(3);
    port << text(500).c_str();
    EXPECT_LT(_ainfo.outtail, _ainfo.outhead) << "the write index should have wrapped";
    // The first byte went straight to the idle transmitter.
    EXPECT_EQ(port.outCount(), 499);
    port.flushOutBuf();
    EXPECT_EQ(port.outCount(), 0);
}

// A port whose interrupt never reaches the CPU: nothing drains the ring.
// The program must still end, and the dead port must cost it one bounded
// wait, not one per byte.
TEST_F(AsynchTest, ADeadPortCostsOneBoundedWaitAndResetStillReturns) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 2400);
    cut_interrupt(3);
    const host::nanoseconds start = pc.now();
    pc.run([&] {
        port << text(3000).c_str();
        port.asynchReset();
    });
    const host::nanoseconds waited = pc.now() - start;
    const host::nanoseconds full_ring = host::milliseconds(1023 * 10 * 1000 / 2400);
    EXPECT_GE(waited, full_ring) << "gave up before a full ring could have gone out";
    EXPECT_LT(waited, 4 * full_ring);
    EXPECT_EQ(getvect(0x0B), nullptr);
    EXPECT_EQ(uart(2).mcr(), 0x01);
    // Only the byte the driver wrote to the idle transmitter itself.
    EXPECT_EQ(line.sent(), text(1));
}

TEST_F(AsynchTest, ResetOnADeadPortWithAFewBytesQueuedReturns) {
    pc.line(2);
    open(2, 57600);
    cut_interrupt(3);
    port << "bye\n";
    const host::nanoseconds start = pc.now();
    pc.run([&] { port.asynchReset(); });
    EXPECT_LT(pc.now() - start, host::seconds(5));
    EXPECT_EQ(getvect(0x0B), nullptr);
}

// Once the interrupt comes back the driver waits for the ring again as usual.
TEST_F(AsynchTest, AfterGivingUpSendingResumesWhenTheInterruptReturns) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 57600);
    cut_interrupt(3);
    const std::string first = text(1024);  // one in THR, a full ring behind it
    pc.run([&] {
        port << first.c_str();
        port << 'z';  // waits, then gives up: the ring stays full
    });
    set_imr(static_cast<std::uint8_t>(imr() & ~IRQ3_BIT));
    const std::string second = text(2000);
    pc.run([&] { port << second.c_str(); });
    pc.advance(host::seconds(1));
    EXPECT_TRUE(same_bytes(line.sent(), first + second));
}

}  // namespace
}  // namespace asynch_test
