// The 16550A model through its ports, as a driver sees it: interrupt
// causes raised and cleared the real way, the IIR priorities, the divisor
// latch, loopback, overrun, modem status deltas, the OUT2 gate and a FIFO
// left on by an earlier program.
#include <gtest/gtest.h>

#include <string>

#include "platform/cpu.h"
#include "platform/host/pc/machine.h"
#include "platform/host/pc/pic8259.h"
#include "platform/host/pc/uart16550.h"
#include "tests/support/sim_pc.h"

namespace {

using namespace host;

constexpr std::uint16_t COM1 = 0x3F8;
constexpr std::uint16_t COM3 = 0x3E8;
// A bit mask for the PIC's registers (1 << 4), not the level number.
constexpr std::uint8_t IRQ4 = 0x10;

// These are real port reads with their side effects: reading RBR takes a byte, LSR and MSR drop
// their error and delta bits, and IIR may clear THR empty. A read whose result is thrown away is
// there for that effect.
std::uint8_t reg(int offset) {
    return inportb(static_cast<std::uint16_t>(COM1 + offset));
}
void set(int offset, std::uint8_t value) {
    outportb(static_cast<std::uint16_t>(COM1 + offset), value);
}

// COM1 as a driver leaves it after set-up: 8N1 at 2400 bit/s, DTR, RTS,
// OUT2, and the interrupt sources given.
void program_com1(std::uint8_t ier) {
    set(UART_LCR, LCR_DLAB | LCR_8N1);
    set(UART_DLL, 48);
    set(UART_DLM, 0);
    set(UART_LCR, LCR_8N1);
    set(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    // Leftover line errors, modem deltas and an unread byte are read away before the IER write, so
    // that they cannot interrupt as soon as their source is enabled.
    reg(UART_LSR);
    reg(UART_MSR);
    reg(UART_RBR);
    set(UART_IER, ier);
}

// The two references are initialised from pc, so pc must stay declared ahead of them. Derived
// fixtures pass their own options through the constructor, because the machine is already built
// when their bodies run.
class Uart : public ::testing::Test {
protected:
    explicit Uart(sim::sim_options options = {}) : pc(options) {}
    sim::SimPC pc;
    sim::ScriptedLine& caller = pc.line(1);
    Uart16550& uart = pc.machine().uart(1);
    std::int64_t frame() const { return uart.frame_time(); }
};

// Each cause: how it is raised, the IIR value it shows, and the access that
// clears it.
struct cause_case {
    const char* name;
    std::uint8_t ier;
    // Plain function pointers cannot capture the fixture, so the PC and the frame time are handed
    // in; clear needs neither, as it works through the ports.
    void (*raise)(sim::SimPC&, std::int64_t frame);
    std::uint8_t iir;
    void (*clear)();
};

const cause_case cause_cases[] = {
    {"received data, cleared by reading RBR", IER_RDA,
     [](sim::SimPC& pc, std::int64_t frame) {
         pc.line(1).arrive("x");
         pc.advance(frame);
     },
     IIR_RDA, [] { EXPECT_EQ(reg(UART_RBR), 'x'); }},
    {"THR empty, raised by the IER write, cleared by the IIR read that shows it", IER_THRE,
     [](sim::SimPC&, std::int64_t) {}, IIR_THRE, [] { reg(UART_IIR); }},
    {"line status (overrun), cleared by reading LSR", IER_RLS,
     [](sim::SimPC& pc, std::int64_t frame) {
         // With flow control off the second byte is sent although the first is still unread, which
         // is what makes the overrun.
         pc.line(1).set_flow_control(false);
         pc.line(1).arrive("ab");
         pc.advance(2 * frame);
     },
     IIR_LINE_STATUS, [] { EXPECT_EQ(reg(UART_LSR) & LSR_OE, LSR_OE); }},
    {"modem status (carrier lost), cleared by reading MSR", IER_MS,
     [](sim::SimPC& pc, std::int64_t) {
         pc.line(1).set_carrier(false);
         pc.advance(0);
     },
     IIR_MODEM_STATUS, [] { EXPECT_EQ(reg(UART_MSR) & (MSR_DDCD | MSR_DCD), MSR_DDCD); }},
};

TEST_F(Uart, EachCauseIsRaisedAndClearedTheRealWay) {
    for (const cause_case& c : cause_cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the same state: no source enabled, carrier present, errors and
        // deltas read away. The RBR read in program_com1 also takes the byte that the overrun row
        // leaves behind.
        program_com1(0);
        caller.set_carrier(true);
        pc.advance(frame());
        reg(UART_LSR);
        reg(UART_MSR);
        EXPECT_EQ(reg(UART_IIR), IIR_NO_INTERRUPT);
        set(UART_IER, c.ier);
        c.raise(pc, frame());
        // For THR empty this read already clears the cause; the other rows need the access made by
        // clear.
        EXPECT_EQ(reg(UART_IIR), c.iir);
        c.clear();
        EXPECT_EQ(reg(UART_IIR), IIR_NO_INTERRUPT);
        set(UART_IER, 0);
    }
}

TEST_F(Uart, CausesAreReportedInPriorityOrderAndAHigherOneLeavesThrEmptyPending) {
    program_com1(0);
    caller.set_flow_control(false);
    caller.arrive("ab");
    pc.advance(2 * frame());  // overrun: line status and received data
    caller.set_carrier(false);
    set(UART_IER, IER_RDA | IER_THRE | IER_RLS | IER_MS);
    // From here the reads step down the priorities: line status, received data, THR empty, modem
    // status. Each cause has to be cleared before the next one shows, and for THR empty the IIR
    // read itself does that.
    EXPECT_EQ(reg(UART_IIR), IIR_LINE_STATUS);
    EXPECT_EQ(reg(UART_IIR), IIR_LINE_STATUS) << "reading IIR does not clear line status";
    reg(UART_LSR);
    EXPECT_EQ(reg(UART_IIR), IIR_RDA);
    EXPECT_EQ(reg(UART_RBR), 'b') << "without a FIFO the newer byte overwrites the unread one";
    EXPECT_EQ(reg(UART_IIR), IIR_THRE) << "still pending after the reads that showed higher causes";
    EXPECT_EQ(reg(UART_IIR), IIR_MODEM_STATUS);
    reg(UART_MSR);
    EXPECT_EQ(reg(UART_IIR), IIR_NO_INTERRUPT);
}

class UartRisingEdgeThre : public Uart {
protected:
    UartRisingEdgeThre() : Uart(sim::sim_options{.thre_rule = thre_rearm::rising_edge}) {}
};

TEST_F(UartRisingEdgeThre, OnlyTurningTheEnableOnRaisesThrEmptyAgain) {
    program_com1(IER_RDA | IER_THRE);
    EXPECT_EQ(reg(UART_IIR), IIR_THRE);
    set(UART_IER, IER_RDA | IER_THRE);  // the same value again
    EXPECT_EQ(reg(UART_IIR), IIR_NO_INTERRUPT);
    set(UART_IER, IER_RDA);
    set(UART_IER, IER_RDA | IER_THRE);
    EXPECT_EQ(reg(UART_IIR), IIR_THRE);
    set(UART_THR, 'x');  // straight on into the shift register
    set(UART_THR, 'y');  // waits in the holding register
    set(UART_IER, IER_RDA);
    set(UART_IER, IER_RDA | IER_THRE);
    EXPECT_EQ(reg(UART_IIR), IIR_NO_INTERRUPT) << "not while the holding register is full";
}

class UartThreOnlyOnEmptying : public Uart {
protected:
    UartThreOnlyOnEmptying() : Uart(sim::sim_options{.thre_rule = thre_rearm::never}) {}
};

TEST_F(UartThreOnlyOnEmptying, NoEnableWriteRaisesThrEmptyOnlyTheHolderEmptying) {
    program_com1(IER_RDA | IER_THRE);
    reg(UART_IIR);  // whatever was pending since power-on
    set(UART_IER, IER_RDA);
    set(UART_IER, IER_RDA | IER_THRE);
    EXPECT_EQ(reg(UART_IIR), IIR_NO_INTERRUPT) << "an enable write raised it";
    set(UART_THR, 'x');  // straight on into the shift register: the holder empties
    // Under this rule the enable writes raise nothing, but x leaves the holder for the shift
    // register at once, and that emptying counts.
    EXPECT_EQ(reg(UART_IIR), IIR_THRE);
    pc.advance(frame());
    EXPECT_EQ(caller.sent(), "x");
}

TEST_F(Uart, EveryIerWriteWithThrEmptySetRaisesItAgainWhileTheHolderIsEmpty) {
    program_com1(IER_RDA | IER_THRE | IER_RLS | IER_MS);
    EXPECT_EQ(reg(UART_IIR), IIR_THRE);
    // The read before this one cleared the cause. Writing the same IER value then raises it again,
    // unlike under the rising-edge rule.
    EXPECT_EQ(reg(UART_IIR), IIR_NO_INTERRUPT);
    set(UART_IER, IER_RDA | IER_THRE | IER_RLS | IER_MS);  // the same value again
    EXPECT_EQ(reg(UART_IIR), IIR_THRE);
    set(UART_IER, IER_RDA);
    EXPECT_EQ(reg(UART_IIR), IIR_NO_INTERRUPT) << "not raised without its enable bit";
}

TEST_F(Uart, ThrWriteClearsThrEmptyUntilTheByteMovesOn) {
    program_com1(IER_THRE);
    reg(UART_IIR);
    set(UART_THR, 'a');  // straight into the shift register
    // THRE without TEMT means the holder is empty while the shift register is still sending a.
    // Once b is written both bits are clear, until a frame has passed and b moves on.
    EXPECT_EQ(reg(UART_LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE);
    EXPECT_EQ(reg(UART_IIR), IIR_THRE) << "the holder emptied again at once";
    set(UART_THR, 'b');  // waits in the holder for a frame
    EXPECT_EQ(reg(UART_IIR), IIR_NO_INTERRUPT);
    EXPECT_EQ(reg(UART_LSR) & (LSR_THRE | LSR_TEMT), 0);
    pc.advance(frame());
    EXPECT_EQ(caller.sent(), "a");
    EXPECT_EQ(reg(UART_IIR), IIR_THRE);
    pc.advance(frame());
    EXPECT_EQ(caller.sent(), "ab");
    EXPECT_EQ(reg(UART_LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE | LSR_TEMT);
}

TEST_F(Uart, DlabSwitchesOffsetsZeroAndOneToTheDivisorLatch) {
    program_com1(0);
    set(UART_IER, IER_RDA);
    set(UART_LCR, LCR_DLAB | LCR_8N1);
    EXPECT_EQ(reg(UART_DLL), 48);
    EXPECT_EQ(reg(UART_DLM), 0);
    set(UART_DLL, 0x80);
    set(UART_DLM, 0x01);
    EXPECT_EQ(reg(UART_DLL), 0x80);
    EXPECT_EQ(reg(UART_DLM), 0x01);
    set(UART_LCR, LCR_8N1);
    // DLM is the high byte: 0x01 * 256 + 0x80 = 384, and 115200 / 384 = 300 bit/s.
    EXPECT_EQ(uart.divisor(), 0x180);
    EXPECT_EQ(caller.speed(), 300u) << "the line follows the divisor";
    EXPECT_EQ(reg(UART_IER), IER_RDA) << "the IER was not touched by the latch writes";
    caller.arrive("z");
    pc.advance(frame());
    set(UART_LCR, LCR_DLAB | LCR_8N1);
    // This read must not take z from the receiver, which the read after DLAB is cleared again
    // shows.
    EXPECT_EQ(reg(UART_RBR), 0x80) << "with DLAB set offset 0 is the latch, not the data";
    set(UART_LCR, LCR_8N1);
    EXPECT_EQ(reg(UART_RBR), 'z');
    EXPECT_EQ(caller.sent(), "");
}

TEST_F(Uart, ScratchRegisterHoldsWhatWasWritten) {
    set(UART_SCR, 0x5A);
    EXPECT_EQ(reg(UART_SCR), 0x5A);
}

TEST_F(Uart, LoopbackEchoesBytesAndMirrorsTheModemControlLines) {
    program_com1(IER_RDA);
    ASSERT_TRUE(caller.dtr());
    set(UART_MCR, MCR_LOOP | MCR_OUT2 | MCR_RTS);
    EXPECT_FALSE(caller.dtr()) << "the output pins go inactive in loopback";
    EXPECT_FALSE(caller.rts());
    // The mask leaves out the delta bits that going into loopback may set. The read also clears
    // them, so the next MSR values can be compared whole.
    EXPECT_EQ(reg(UART_MSR) & 0xF0, MSR_DCD | MSR_CTS) << "OUT2 shows as DCD, RTS as CTS";
    caller.arrive("lost");
    set(UART_THR, 'E');
    pc.advance(frame());
    EXPECT_EQ(reg(UART_IIR), IIR_RDA);
    EXPECT_EQ(reg(UART_RBR), 'E');
    EXPECT_EQ(caller.sent(), "") << "nothing goes out on the line";
    set(UART_MCR, MCR_LOOP | MCR_OUT2 | MCR_OUT1 | MCR_DTR);
    // MCR went from RTS to OUT1 and DTR: CTS falls and DSR rises, each setting its delta, while RI
    // rising sets none.
    EXPECT_EQ(reg(UART_MSR), MSR_DCD | MSR_RI | MSR_DSR | MSR_DCTS | MSR_DDSR);
    set(UART_MCR, MCR_LOOP | MCR_OUT2 | MCR_DTR);
    EXPECT_EQ(reg(UART_MSR), MSR_DCD | MSR_DSR | MSR_TERI) << "RI falling sets the trailing-edge bit";
    // Four bytes need four frames, so ten are enough for all of them to have passed on the wire.
    pc.advance(10 * frame());
    EXPECT_EQ(reg(UART_LSR) & LSR_DR, 0) << "bytes on the wire during loopback were lost";
}

// The inputs are listed with DCD first and RI last. For RI only the falling edge sets a bit, which
// the two ring rows check.
struct msr_case {
    const char* name;
    modem_inputs before, after;
    std::uint8_t deltas;
};

const msr_case msr_cases[] = {
    {"carrier lost", {true, true, true, false}, {false, true, true, false}, MSR_DDCD},
    {"carrier found", {false, true, true, false}, {true, true, true, false}, MSR_DDCD},
    {"DSR and CTS drop", {true, true, true, false}, {true, false, false, false}, MSR_DDSR | MSR_DCTS},
    {"ring starts: no delta", {true, true, true, false}, {true, true, true, true}, 0},
    {"ring ends: trailing edge", {true, true, true, true}, {true, true, true, false}, MSR_TERI},
};

TEST_F(Uart, ModemStatusDeltasAreSetByChangesAndClearedByTheRead) {
    program_com1(0);
    for (const msr_case& c : msr_cases) {
        SCOPED_TRACE(c.name);
        caller.set_inputs(c.before);
        pc.advance(0);
        // Reaching the before state can set deltas of its own; this read drops them so that only
        // the second change is measured.
        reg(UART_MSR);
        caller.set_inputs(c.after);
        pc.advance(0);
        std::uint8_t msr = reg(UART_MSR);
        EXPECT_EQ(msr & MSR_DELTAS, c.deltas);
        EXPECT_EQ((msr & MSR_DCD) != 0, c.after.dcd);
        EXPECT_EQ((msr & MSR_DSR) != 0, c.after.dsr);
        EXPECT_EQ((msr & MSR_CTS) != 0, c.after.cts);
        EXPECT_EQ((msr & MSR_RI) != 0, c.after.ri);
        EXPECT_EQ(reg(UART_MSR) & MSR_DELTAS, 0);
    }
}

TEST_F(Uart, InterruptReachesThePicOnlyWhileOut2IsSet) {
    program_com1(0);
    set(UART_MCR, MCR_DTR | MCR_RTS);
    // With the flag clear the request stays latched in IRR, where the test can see it, and is not
    // delivered.
    disable();
    set(UART_IER, IER_THRE);
    EXPECT_EQ(pc.machine().pic().irr() & IRQ4, 0);
    set(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_EQ(pc.machine().pic().irr() & IRQ4, IRQ4) << "setting OUT2 with INTRPT high is a rising edge";
    EXPECT_EQ(reg(UART_IIR), IIR_THRE);
    enable();
}

int deliveries = 0;
// Leaves the UART's cause alone, so the interrupt line stays high after the EOI; the shared-line
// test depends on that.
void count_and_acknowledge() {
    ++deliveries;
    outportb(PIC_COMMAND_PORT, PIC_NONSPECIFIC_EOI);
}

TEST_F(Uart, SharedIrqSeesTheOrOfBothPortsAndOnlyItsRisingEdge) {
    auto com3 = [](int offset, std::uint8_t v) { outportb(static_cast<std::uint16_t>(COM3 + offset), v); };
    program_com1(0);
    com3(UART_MCR, MCR_OUT2);
    setvect(0x0C, count_and_acknowledge);
    outportb(PIC_DATA_PORT, inportb(PIC_DATA_PORT) & ~IRQ4);
    deliveries = 0;
    set(UART_IER, IER_THRE);
    EXPECT_EQ(deliveries, 1);
    com3(UART_IER, IER_THRE);
    EXPECT_EQ(deliveries, 1) << "the line was already high: no new edge";
    reg(UART_IIR);  // COM1 lets go, COM3 still holds the line high
    set(UART_IER, IER_THRE);
    EXPECT_EQ(deliveries, 1);
    reg(UART_IIR);
    // Both ports have to drop their request for the shared line to fall. Only then does the next
    // IER write make an edge and a second delivery.
    inportb(COM3 + UART_IIR);  // now the line falls
    set(UART_IER, IER_THRE);
    EXPECT_EQ(deliveries, 2);
}

TEST_F(Uart, FifoOverrunKeepsSixteenBytesAndLosesTheNext) {
    program_com1(0);
    set(UART_FCR, FCR_ENABLE | FCR_TRIGGER_14);
    caller.set_flow_control(false);
    caller.arrive("0123456789abcdefXY");
    pc.advance(18 * frame());
    EXPECT_EQ(reg(UART_LSR) & (LSR_OE | LSR_DR), LSR_OE | LSR_DR);
    EXPECT_EQ(reg(UART_LSR) & LSR_OE, 0) << "OE is cleared by the read that reports it";
    std::string got;
    while (reg(UART_LSR) & LSR_DR)
        got.push_back(static_cast<char>(reg(UART_RBR)));
    EXPECT_EQ(got, "0123456789abcdef");
}

TEST_F(Uart, FifoTimeoutFiresAfterFourQuietFramesBelowTheTrigger) {
    program_com1(IER_RDA);
    set(UART_FCR, FCR_ENABLE | FCR_TRIGGER_14);
    caller.arrive("abc");
    pc.advance(3 * frame());
    EXPECT_EQ(reg(UART_IIR), IIR_FIFO_ON | IIR_NO_INTERRUPT) << "3 bytes are below the trigger level";
    pc.advance(4 * frame());
    EXPECT_EQ(reg(UART_IIR), IIR_FIFO_ON | IIR_TIMEOUT);
    // Two bytes stay in the FIFO after this read, so the timeout comes round again after another
    // four quiet frames.
    EXPECT_EQ(reg(UART_RBR), 'a');
    EXPECT_EQ(reg(UART_IIR), IIR_FIFO_ON | IIR_NO_INTERRUPT) << "the read restarts the timer";
    pc.advance(4 * frame());
    EXPECT_EQ(reg(UART_IIR), IIR_FIFO_ON | IIR_TIMEOUT);
    set(UART_FCR, 0);
    EXPECT_EQ(reg(UART_IIR), IIR_NO_INTERRUPT) << "turning the FIFO off empties it";
    EXPECT_EQ(reg(UART_LSR) & LSR_DR, 0);
}

// program_com1 does not write FCR, so the FIFO stays on through set-up and IIR carries 0xC0 on top
// of each cause.
class UartFifoLeftOn : public Uart {
protected:
    UartFifoLeftOn() : Uart({.fifo_left_on = true}) {}
};

TEST_F(UartFifoLeftOn, IirCarriesTheFifoBitsForEveryCause) {
    program_com1(IER_RDA | IER_RLS | IER_MS);
    EXPECT_EQ(reg(UART_IIR), 0xC1);
    caller.arrive(std::string(14, 'x'));
    pc.advance(14 * frame());
    EXPECT_EQ(reg(UART_IIR), 0xC4) << "14 bytes reach the trigger level";
    // Leaves 13 bytes, one below the trigger of 14, so it takes the timeout to report them: 0xC0 |
    // 0x0C = 0xCC.
    reg(UART_RBR);
    EXPECT_EQ(reg(UART_IIR), 0xC1);
    pc.advance(4 * frame());
    EXPECT_EQ(reg(UART_IIR), 0xCC);
    set(UART_FCR, FCR_ENABLE | FCR_CLEAR_RX | FCR_TRIGGER_14);
    EXPECT_EQ(reg(UART_IIR), 0xC1) << "clearing the receive FIFO clears its causes";
    caller.set_carrier(false);
    pc.advance(0);
    // Modem status has cause bits of zero, so 0xC0 is a pending interrupt; the clear bit 0 tells
    // it from 0xC1.
    EXPECT_EQ(reg(UART_IIR), 0xC0);
    reg(UART_MSR);
    set(UART_IER, IER_THRE);
    EXPECT_EQ(reg(UART_IIR), 0xC2);
    caller.set_flow_control(false);
    // The FIFO was cleared above, so sixteen bytes fit and the seventeenth causes the overrun.
    caller.arrive(std::string(17, 'y'));
    set(UART_IER, IER_RLS);
    pc.advance(17 * frame());
    EXPECT_EQ(reg(UART_IIR), 0xC6);
}

TEST_F(UartFifoLeftOn, TransmitFifoTakesSixteenBytesPerThrEmpty) {
    program_com1(IER_THRE);
    EXPECT_EQ(reg(UART_IIR), 0xC2);
    // The first byte goes straight to the shift register, sixteen more fill
    // the FIFO, the eighteenth is lost.
    for (char c : std::string("0123456789abcdefgh"))
        set(UART_THR, static_cast<std::uint8_t>(c));
    EXPECT_EQ(reg(UART_IIR), 0xC1);
    // Seventeen frames carry seventeen bytes, 0 to g: one from the shift register and sixteen from
    // the FIFO. The h found it full.
    pc.advance(17 * frame());
    EXPECT_EQ(caller.sent(), "0123456789abcdefg");
    EXPECT_EQ(reg(UART_IIR), 0xC2);
}

}  // namespace
