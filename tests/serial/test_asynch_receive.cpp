// The receive path: taking bytes, the ring's wrap and full behaviour, the
// causes the interrupt routine serves besides data, and a FIFO switched on
// behind the driver's back.
#include <unistd.h>

#include "tests/serial/asynch_fixture.h"

namespace asynch_test {
namespace {

TEST_F(AsynchTest, AnEmptyRingGivesZeroAndChangesNothing) {
    pc.line(2);
    open(2, 2400);
    char ch = 'x';
    port >> ch;
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(port.inCh(), 0);
    EXPECT_EQ(port.inCount(), 0);
    EXPECT_EQ(_ainfo.intail, 0);
    EXPECT_EQ(_ainfo.inhead, 0);
}

TEST_F(AsynchTest, AReceivedNulDiffersFromAnEmptyRingOnlyInInCount) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 2400);
    line.arrive(std::string("\0A", 2));
    pc.advance(host::milliseconds(20));
    ASSERT_EQ(port.inCount(), 2);
    char ch = 'x';
    port >> ch;
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(port.inCount(), 1);
    EXPECT_EQ(port.inCh(), 'A');
}

struct wrap_row {
    std::size_t read_first;  // bytes received and taken before
    std::size_t then;        // bytes received after that
};

// The second row leaves inhead at 10 and intail at 2040: 18 unread.
TEST_F(AsynchTest, InCountIsTheNumberOfUnreadBytesAfterTheWriteIndexWraps) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 57600);
    for (const wrap_row row : {wrap_row{1500, 1000}, wrap_row{2040, 18}, wrap_row{0, 2047}}) {
        SCOPED_TRACE(testing::Message() << row.read_first << " then " << row.then);
        port.flushInBuf();
        const std::string before = pattern(row.read_first);
        line.arrive(before);
        pc.advance(host::seconds(1));
        ASSERT_TRUE(same_bytes(take_all(), before));

        const std::string after = pattern(row.then + 7).substr(7);
        line.arrive(after);
        pc.advance(host::seconds(1));
        EXPECT_EQ(port.inCount(), static_cast<int>(row.then));
        EXPECT_TRUE(same_bytes(take_all(), after));
    }
}

// A full ring stops taking bytes: they wait in the UART and on the line,
// and arrive whole and in order once the program takes what waits.
TEST_F(AsynchTest, AFullReceiveRingHoldsTheLineAndLosesNothing) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 57600);
    const std::string flood = pattern(5000);
    line.arrive(flood);
    pc.advance(host::seconds(1));
    EXPECT_EQ(port.inCount(), ASYNCH_IN_SIZE - 1);
    std::string received = take_all();
    for (int round = 0; round < 4 && received.size() < flood.size(); ++round) {
        pc.advance(host::seconds(1));
        received += take_all();
    }
    EXPECT_TRUE(same_bytes(received, flood));
}

// RTS tells a far end with hardware flow control to stop before the ring
// is full, and to go on once the program has caught up.
TEST_F(AsynchTest, RtsDropsWhileTheRingFillsAndRisesOnceItIsTaken) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 57600);
    ASSERT_TRUE(line.rts());
    struct step {
        std::size_t arrive;  // bytes the line brings
        std::size_t take;    // bytes the program takes after that
        bool rts;
    };
    const step steps[] = {
        {ASYNCH_IN_SIZE * 3 / 4 - 1, 0, true},  // below three quarters
        {1, 0, false},                          // at three quarters
        {0, ASYNCH_IN_SIZE / 2 - 1, false},     // down to one quarter and one
        {0, 1, true},                           // at one quarter
    };
    for (const step& s : steps) {
        SCOPED_TRACE(testing::Message() << "arrive " << s.arrive << " take " << s.take);
        line.arrive(pattern(s.arrive));
        pc.advance(host::seconds(1));
        for (std::size_t i = 0; i < s.take; ++i) {
            port.inCh();
        }
        EXPECT_EQ(line.rts(), s.rts);
    }
}

// On a line as fast as the routine reads it, one entry takes a bounded
// share and returns, so the program runs between entries; what it then
// reads is the whole stream in order.
TEST_F(AsynchTest, AFloodOnAnUnpacedLineLetsTheProgramRun) {
    sim::ScriptedLine& line = pc.line(2);
    line.set_paced(false);
    open(2, 57600);
    const std::string flood = pattern(20000);
    line.arrive(flood);
    wait_for_interrupt();
    EXPECT_GT(port.inCount(), 0);
    EXPECT_LE(port.inCount(), 64) << "one entry's share";
    std::string received;
    for (int pass = 0; pass < 100000 && received.size() < flood.size(); ++pass) {
        received += take_all();
        wait_for_interrupt();
    }
    EXPECT_TRUE(same_bytes(received, flood));
}

TEST_F(AsynchTest, FlushInBufDiscardsWhatWaitsAndReceptionGoesOn) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 57600);
    line.arrive("stale");
    pc.advance(host::milliseconds(10));
    port.flushInBuf();
    EXPECT_EQ(port.inCount(), 0);
    EXPECT_EQ(port.inCh(), 0);
    line.arrive("fresh");
    pc.advance(host::milliseconds(10));
    EXPECT_EQ(take_all(), "fresh");
}

// An overrun (line status) and carrier changes (modem status) while data
// flows both ways: each cause is cleared, none stops the port.
TEST_F(AsynchTest, LineAndModemStatusCausesAreServedAndTheLineGoesOn) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 9600);
    port << 'a';  // all four causes on
    line.set_flow_control(false);
    line.arrive("123");
    disable();  // long enough for the UART to overrun
    pc.machine().wait_until(pc.now() + host::milliseconds(10));
    enable();
    line.set_carrier(false);
    pc.advance(host::milliseconds(5));
    line.set_carrier(true);
    line.arrive("xyz");
    port << "bcd";
    pc.advance(host::milliseconds(20));
    EXPECT_EQ(take_all(), "3xyz");
    EXPECT_EQ(line.sent(), "abcd");
    EXPECT_EQ(pc.machine().pic().isr(), 0) << "every entry acknowledged";
}

class FifoOnBehindTheDriversBack : public AsynchTest {
protected:
    void SetUp() override {
        // A routine that misreads these causes spins on IIR without ever
        // waiting, so simulated time stands still: end the run instead.
        alarm(60);
        pc.line(2);
        open(2, 9600);
        outportb(COM_BASE[2] + 2, 0xC1);  // FIFO on, trigger level 14
        ASSERT_TRUE(uart(2).fifo_enabled());
    }
    void TearDown() override { alarm(0); }
};

// IIR then reads 0xC4, 0xCC (character time-out) and 0xC2: the routine
// must serve them rather than spin or leave bytes in the FIFO.
TEST_F(FifoOnBehindTheDriversBack, FifoFlaggedCausesAreServed) {
    sim::ScriptedLine& line = pc.line(2);
    const std::string burst = pattern(20);
    line.arrive(burst);  // past the trigger level
    port << "out";
    pc.advance(host::milliseconds(100));
    line.arrive("tail");  // below it: only the time-out brings these in
    pc.advance(host::milliseconds(100));
    EXPECT_EQ(take_all(), burst + "tail");
    EXPECT_EQ(line.sent(), "out");
    EXPECT_EQ(pc.machine().pic().isr(), 0);
}

}  // namespace
}  // namespace asynch_test
