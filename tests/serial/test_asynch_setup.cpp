// Selecting a port, setting the speed, and the exact register, mask and
// vector state the driver leaves on the way into and out of service.
#include "tests/serial/asynch_fixture.h"

namespace asynch_test {
namespace {

// `asked` goes to the constructor or setPort; the other three are what the driver's record must
// hold afterwards. `recorded` differs from `asked` when the number is not a port from 1 to 4.
struct port_row {
    unsigned char asked;
    std::int16_t base;
    std::int16_t irq;
    std::uint8_t recorded;
};

// The last three rows sit just outside 1 to 4 and at the top of unsigned char. Each must fall back
// to COM2 as a whole: base 0x2F8, IRQ 3 and recorded port 2.
constexpr port_row PORT_ROWS[] = {
    {1, 0x3F8, 4, 1}, {2, 0x2F8, 3, 2}, {3, 0x3E8, 4, 3},   {4, 0x2E8, 3, 4},
    {0, 0x2F8, 3, 2}, {5, 0x2F8, 3, 2}, {255, 0x2F8, 3, 2},
};

// Reads the global `_ainfo`, which every Asynch object writes, so it checks whichever constructor
// or setPort ran last.
void expect_selected(const port_row& row) {
    EXPECT_EQ(_ainfo.base, row.base);
    EXPECT_EQ(_ainfo.irq, row.irq);
    EXPECT_EQ(_ainfo.port, row.recorded);
}

TEST_F(AsynchTest, PortTableThroughBothConstructorsAndSetPort) {
    for (const port_row& row : PORT_ROWS) {
        SCOPED_TRACE(testing::Message() << "port " << int(row.asked));
        Asynch one_argument(row.asked);
        expect_selected(row);
        EXPECT_EQ(_ainfo.baud, 2400);

        Asynch two_arguments(row.asked, 9600);
        expect_selected(row);
        EXPECT_EQ(_ainfo.baud, 9600);

        // A rate neither constructor was given: if setPort wrote the speed as well as the port,
        // 1234 would be gone. It also carries into the next row, where the 2400 must then come
        // from the one-argument constructor.
        _ainfo.baud = 1234;
        port.setPort(row.asked);
        expect_selected(row);
        EXPECT_EQ(_ainfo.baud, 1234);
    }
}

TEST_F(AsynchTest, SelectingAPortTouchesNoHardware) {
    Asynch other(1, 300);
    port.setPort(4);
    EXPECT_EQ(imr(), host::BIOS_IMR);
    for (int com = 1; com <= 4; ++com) {
        EXPECT_EQ(uart(com).ier(), 0) << "COM" << com;
        EXPECT_EQ(uart(com).mcr(), 0) << "COM" << com;
        EXPECT_EQ(uart(com).lcr(), 0) << "COM" << com;
        // Divisor 12 is the simulated UART's start-up value, 115200 / 12 = 9600 bit/s, so neither
        // the 300 nor the 2400 given to the constructors has reached the chip.
        EXPECT_EQ(uart(com).divisor(), 12) << "COM" << com;
    }
    EXPECT_EQ(getvect(0x0B), nullptr);
    EXPECT_EQ(getvect(0x0C), nullptr);
}

// The table row must be right end to end: base, IRQ and vector together.
TEST_F(AsynchTest, EveryComPortCarriesBytesBothWays) {
    for (int com = 1; com <= 4; ++com) {
        SCOPED_TRACE(testing::Message() << "COM" << com);
        sim::ScriptedLine& line = pc.line(com);
        open(com, 9600);
        line.arrive("ping");
        port << "pong";
        pc.advance(host::milliseconds(20));
        EXPECT_EQ(take_all(), "ping");
        EXPECT_EQ(line.sent(), "pong");
        // COM1 and COM3 share IRQ 4, COM2 and COM4 share IRQ 3. Leaving service here gives the
        // vector back before a later port hooks it again.
        port.asynchReset();
    }
}

struct baud_row {
    unsigned rate;
    bool accepted;
    std::uint16_t divisor;
};

// Accepted divisors are 115200 / rate, rounded down: 110 gives 1047.27, so 1047. The 0 in a
// refused row is not compared with anything.
constexpr baud_row BAUD_ROWS[] = {
    {49, false, 0},   {50, true, 2304},  {110, true, 1047}, {2400, true, 48},
    {57600, true, 2}, {57601, false, 0}, {0, false, 0},
};

TEST_F(AsynchTest, SetBaudProgramsTheDivisorLatchOnlyForRatesFrom50To57600) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 9600);
    for (const baud_row& row : BAUD_ROWS) {
        SCOPED_TRACE(testing::Message() << "rate " << row.rate);
        // Gives a refused rate a known value to leave behind: 115200 / 300 = 384. Without it the
        // divisor of the previous row would still be there.
        port.setBaud(300);
        port.setBaud(row.rate);
        const std::uint16_t expected = row.accepted ? row.divisor : 384;
        EXPECT_EQ(uart(2).divisor(), expected);
        // After setBaud this field holds the divisor, not the rate: 48 for 2400. The constructors
        // store the rate itself in the same field.
        EXPECT_EQ(_ainfo.baud, expected);
        EXPECT_EQ(uart(2).lcr(), 0x03) << "8N1 with the latch closed again";
        EXPECT_EQ(line.speed(), 115200u / expected);
    }
}

// While the divisor latch is open, the receive register's address reaches the divisor instead. The
// speed is set again to the same 2400 while a byte is arriving, so the frame timing stays valid
// and a lost byte can only come from the sequence.
TEST_F(AsynchTest, BytesStillFlowAfterTheDivisorLatchSequence) {
    sim::ScriptedLine& line = pc.line(2);
    open(2, 2400);
    line.arrive("abc");
    pc.advance(host::milliseconds(2));  // the first byte is half way in
    port.setBaud(2400);
    pc.advance(host::milliseconds(20));
    EXPECT_EQ(take_all(), "abc");
}

struct init_row {
    std::uint8_t mcr_before;
    std::uint8_t mcr_after;
};

// Init must add RTS and OUT2 (0x0A) to the modem control register and keep the bits already set:
// 0x05 becomes 0x0F. A DTR left up by the host therefore stays up, and the caller stays connected.
TEST_F(AsynchTest, InitLeavesExactlyTheDescribedState) {
    for (const init_row row : {init_row{0x00, 0x0A}, init_row{0x01, 0x0B}, init_row{0x05, 0x0F}}) {
        SCOPED_TRACE(testing::Message() << "MCR before " << int(row.mcr_before));
        setvect(0x0B, previous_handler);
        // The reset that ends each row masks interrupts, so the mask has to be put back before the
        // next row compares against it.
        set_imr(host::BIOS_IMR);
        outportb(COM_BASE[2] + 4, row.mcr_before);
        outportb(COM_BASE[2] + 3, 0x1F);  // some other program's line format
        // Nonzero indexes and flags make the zeros expected below the work of asynchInit; the
        // fixture had already cleared the record.
        _ainfo.inhead = 7;
        _ainfo.intail = 3;
        _ainfo.outhead = 9;
        _ainfo.outtail = 1;
        _ainfo.flow = 1;
        _ainfo.nohangup = 1;

        port.setPort(2);
        port.asynchInit();

        EXPECT_EQ(getvect(0x0B), asynch_irq);
        EXPECT_EQ(OldVect, previous_handler);
        EXPECT_EQ(imr(), host::BIOS_IMR & ~IRQ3_BIT);
        EXPECT_EQ(uart(2).ier(), 0x01);
        EXPECT_EQ(uart(2).lcr(), 0x03);
        EXPECT_EQ(uart(2).mcr(), row.mcr_after);
        EXPECT_FALSE(uart(2).fifo_enabled());
        EXPECT_EQ(port.inCount(), 0);
        EXPECT_EQ(port.outCount(), 0);
        EXPECT_EQ(_ainfo.inhead, 0);
        EXPECT_EQ(_ainfo.outtail, 0);
        EXPECT_EQ(_ainfo.flow, 0);
        EXPECT_EQ(_ainfo.nohangup, 0);
        EXPECT_TRUE(pc.machine().interrupt_flag());
        port.asynchReset();
    }
}

TEST_F(AsynchTest, InitOnComOneUnmasksOnlyIrqFour) {
    setvect(0x0C, previous_handler);
    open(1, 2400);
    EXPECT_EQ(getvect(0x0C), asynch_irq);
    EXPECT_EQ(OldVect, previous_handler);
    EXPECT_EQ(imr(), host::BIOS_IMR & ~IRQ4_BIT);
    EXPECT_EQ(getvect(0x0B), nullptr);
}

// `vector` is 8 plus the port's IRQ: 0x0B for IRQ 3 and 0x0C for IRQ 4.
struct reset_row {
    int com;
    int vector;
    std::uint8_t imr_after;  // from a fully open mask
};

// IRQ 4 ends up masked even for a port on IRQ 3: COM2 and COM4 leave 0x08 | 0x10 = 0x18, COM1 just
// 0x10.
TEST_F(AsynchTest, ResetMasksTheIrqAndIrqFourLeavesOnlyDtrAndGivesTheVectorBack) {
    for (const reset_row row : {reset_row{2, 0x0B, IRQ3_BIT | IRQ4_BIT}, reset_row{1, 0x0C, IRQ4_BIT},
                                reset_row{4, 0x0B, IRQ3_BIT | IRQ4_BIT}}) {
        SCOPED_TRACE(testing::Message() << "COM" << row.com);
        sim::ScriptedLine& line = pc.line(row.com);
        setvect(row.vector, previous_handler);
        open(row.com, 2400);
        // Opens the whole mask after init, so each bit found set later was set by the reset.
        set_imr(0x00);
        port << 'x';

        port.asynchReset();

        EXPECT_EQ(imr(), row.imr_after);
        // Init left this register at 0x0A, with DTR down, so the reset must raise DTR as well as
        // drop the other two lines.
        EXPECT_EQ(uart(row.com).mcr(), 0x01) << "DTR on, RTS and OUT2 off";
        EXPECT_EQ(uart(row.com).ier(), 0x0F) << "left as the first byte set it";
        EXPECT_FALSE(uart(row.com).fifo_enabled());
        EXPECT_EQ(getvect(row.vector), previous_handler);
        EXPECT_TRUE(pc.machine().interrupt_flag());
        EXPECT_TRUE(line.dtr());
        EXPECT_FALSE(line.rts());
    }
}

// The BBS can end the door before the port is set up, and a reset can be
// asked for twice (the closing path, then a termination request): neither
// may write a null vector over the BBS's or program the UART.
TEST_F(AsynchTest, ResetOfADriverNotInServiceTouchesNothing) {
    setvect(0x0B, previous_handler);
    set_imr(0x00);
    port.asynchReset();
    EXPECT_EQ(imr(), 0x00);
    EXPECT_EQ(uart(2).mcr(), 0x00);
    EXPECT_EQ(getvect(0x0B), previous_handler);

    open(2, 2400);
    port.asynchReset();
    // The first reset has already put previous_handler back. With a different value here, a second
    // restore from OldVect would show, even though the vector again looks like the driver's own.
    setvect(0x0B, asynch_irq);
    set_imr(0x00);
    port.asynchReset();
    EXPECT_EQ(imr(), 0x00);
    // This 0x01 is what the first reset left.
    EXPECT_EQ(uart(2).mcr(), 0x01);
    EXPECT_EQ(getvect(0x0B), asynch_irq);
}

class FifoLeftOn : public AsynchTest {
protected:
    // The option has to go through the constructor because the fixture builds its machine before
    // the test body runs.
    FifoLeftOn() : AsynchTest({.fifo_left_on = true}) {}
};

TEST_F(FifoLeftOn, InitTurnsTheFifoOffSoEachByteComesInAtOnce) {
    sim::ScriptedLine& line = pc.line(2);
    // Without this check the test could pass on a UART whose FIFO was off from the start.
    ASSERT_TRUE(uart(2).fifo_enabled());
    open(2, 2400);
    EXPECT_FALSE(uart(2).fifo_enabled());
    line.arrive("k");
    // One frame and a little: with the FIFO at trigger 14 the byte would
    // wait four more frames for the character time-out.
    pc.advance(uart(2).frame_time() + host::milliseconds(1));
    EXPECT_EQ(take_all(), "k");
}

}  // namespace
}  // namespace asynch_test
