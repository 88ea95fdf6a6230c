// Line pacing: a character is ten bit times at 115200/divisor in each
// direction, on simulated time, unless the line is unpaced.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/host/pc/pic8259.h"
#include "platform/host/pc/uart16550.h"
#include "platform/os_services.h"
#include "tests/support/sim_pc.h"

namespace {

using namespace host;

constexpr std::uint16_t COM1 = 0x3F8;

std::string to_send;
std::size_t next_to_send = 0;
std::string received;

// A small interrupt-driven driver: serve every cause until IIR says none.
void com1_isr() {
    for (;;) {
        std::uint8_t iir = inportb(COM1 + UART_IIR) & 0x0F;
        if (iir == IIR_NO_INTERRUPT) break;
        // A FIFO's character timeout is received data too.
        if ((iir & 0x06) == IIR_RDA) received.push_back(static_cast<char>(inportb(COM1 + UART_RBR)));
        if (iir == IIR_THRE && next_to_send < to_send.size()) {
            outportb(COM1 + UART_THR, static_cast<std::uint8_t>(to_send[next_to_send++]));
        }
    }
    outportb(PIC_COMMAND_PORT, PIC_NONSPECIFIC_EOI);
}

void start_driver(unsigned bits_per_second) {
    std::uint16_t divisor = static_cast<std::uint16_t>(UART_CLOCK / bits_per_second);
    setvect(0x0C, com1_isr);
    outportb(COM1 + UART_LCR, LCR_DLAB | LCR_8N1);
    outportb(COM1 + UART_DLL, divisor & 0xFF);
    outportb(COM1 + UART_DLM, divisor >> 8);
    outportb(COM1 + UART_LCR, LCR_8N1);
    outportb(COM1 + UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    outportb(PIC_DATA_PORT, inportb(PIC_DATA_PORT) & ~0x10);
    outportb(COM1 + UART_IER, IER_RDA | IER_THRE);
}

struct pace_case {
    unsigned bits_per_second;
    std::size_t per_second;
};

TEST(UartPacing, ALineMovesTenBitTimesPerCharacterEachWay) {
    for (pace_case c : {pace_case{2400, 240}, {9600, 960}, {19200, 1920}, {57600, 5760}}) {
        SCOPED_TRACE(c.bits_per_second);
        sim::SimPC pc;
        sim::ScriptedLine& caller = pc.line(1);
        to_send.assign(20000, 's');
        next_to_send = 0;
        received.clear();
        start_driver(c.bits_per_second);
        caller.arrive(std::string(20000, 'r'));
        pc.advance(seconds(1));
        EXPECT_EQ(caller.sent().size(), c.per_second);
        EXPECT_EQ(received.size(), c.per_second);
        pc.advance(seconds(1) / static_cast<std::int64_t>(c.per_second));
        EXPECT_EQ(caller.sent().size(), c.per_second + 1);
    }
}

TEST(UartPacing, AnUnpacedLineMovesEverythingWithoutWaitingAndLosesNothing) {
    sim::SimPC pc;
    sim::ScriptedLine& caller = pc.line(1);
    caller.set_paced(false);
    to_send.assign(5000, 's');
    next_to_send = 0;
    received.clear();
    caller.arrive(std::string(5000, 'r'));
    start_driver(2400);
    EXPECT_EQ(caller.sent().size(), 5000u);
    EXPECT_EQ(received.size(), 5000u);
    EXPECT_EQ(pc.now(), 0);
}

// The host wakes late (descheduled, or stopped and continued) while the
// caller's bytes wait on the host side and the program's wait to go out.
struct stall_case {
    const char* name;
    unsigned bits_per_second;
    bool fifo;
};

void PrintTo(const stall_case& c, std::ostream* out) {
    *out << c.name;
}

class UartAfterAStall : public ::testing::TestWithParam<stall_case> {};

INSTANTIATE_TEST_SUITE_P(Cases, UartAfterAStall,
                         ::testing::Values(stall_case{"At2400", 2400, false},
                                           stall_case{"At57600", 57600, false},
                                           stall_case{"At2400FifoOn", 2400, true},
                                           stall_case{"At57600FifoOn", 57600, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing the caller sent is lost, doubled or reordered: the bytes that
// were due while the host slept come in after it wakes, at the line's pace.
TEST_P(UartAfterAStall, EveryWaitingByteArrivesInOrder) {
    sim::SimPC pc;
    sim::ScriptedLine& caller = pc.line(1);
    to_send.clear();
    next_to_send = 0;
    received.clear();
    if (GetParam().fifo) outportb(COM1 + UART_FCR, FCR_ENABLE | FCR_TRIGGER_14);
    start_driver(GetParam().bits_per_second);
    std::string typed;
    for (int i = 0; i < 3000; ++i)
        typed.push_back(static_cast<char>('a' + i % 26));
    caller.arrive(typed);
    const std::int64_t frame = pc.machine().uart(1).frame_time();
    pc.advance(10 * frame);
    pc.machine().stall(500 * frame);
    pc.advance(3100 * frame);
    EXPECT_EQ(received, typed);
    EXPECT_EQ(inportb(COM1 + UART_LSR) & LSR_OE, 0);
}

// Frames follow each other on the line's own timeline: after a late
// wake-up the frames that fell due go out at once, each refilled by the
// interrupt in between, so the line ends when it would have without one.
TEST_P(UartAfterAStall, TheLineKeepsItsRate) {
    sim::SimPC pc;
    sim::ScriptedLine& caller = pc.line(1);
    to_send.assign(3000, 's');
    next_to_send = 0;
    received.clear();
    if (GetParam().fifo) outportb(COM1 + UART_FCR, FCR_ENABLE | FCR_TRIGGER_14);
    start_driver(GetParam().bits_per_second);
    const std::int64_t frame = pc.machine().uart(1).frame_time();
    pc.advance(10 * frame);
    pc.machine().stall(500 * frame);
    pc.advance(10);
    EXPECT_EQ(caller.sent().size(), 510u) << "every frame due by the end of the stall";
    pc.advance(2490 * frame);
    EXPECT_EQ(caller.sent().size(), 3000u);
}

// A host whose every write takes longer than a frame (a system call per
// byte at 57600 bit/s) must slow the bytes, never lose one of them.
TEST(UartPacing, BytesBothWaysWhileEverySendTakesLongerThanAFrame) {
    sim::SimPC pc;
    sim::ScriptedLine& caller = pc.line(1);
    const std::int64_t frame = seconds(1) / 5760;
    caller.set_send_cost(frame + frame / 10);
    to_send.assign(3000, 's');
    next_to_send = 0;
    received.clear();
    std::string typed;
    for (int i = 0; i < 3000; ++i)
        typed.push_back(static_cast<char>('a' + i % 26));
    caller.arrive(typed);
    start_driver(57600);
    pc.advance(seconds(2));
    EXPECT_EQ(received, typed);
    EXPECT_EQ(caller.sent().size(), 3000u);
}

// The moment each byte left the UART, and the moments the machine wrote
// what had left since its last write.
class TimedLine : public host::Line {
public:
    std::vector<host::nanoseconds> sent_at;
    std::vector<host::nanoseconds> written_at;
    host::nanoseconds write_cost = 0;

    int poll_fd() const override { return -1; }
    void service() override {}
    bool take_news() override { return false; }
    bool receive(std::uint8_t&) override { return false; }
    void send(std::uint8_t) override {
        sent_at.push_back(host::machine().now());
        ++unwritten_;
    }
    void flush() override {
        if (unwritten_ == 0) return;
        unwritten_ = 0;
        written_at.push_back(host::machine().now());
        // The host comes back late from a write that takes this long.
        if (write_cost > 0) host::machine().stall(write_cost);
    }
    host::modem_inputs inputs() const override { return {true, true, true, false}; }
    void set_outputs(bool, bool) override {}
    void set_speed(unsigned) override {}
    bool paced() const override { return true; }

private:
    std::size_t unwritten_ = 0;
};

struct batch_case {
    const char* name;
    unsigned bits_per_second;
    bool lean_wakes;
    bool one_write_a_frame;  // else one write per batch interval
};

// Every frame keeps its time on the line's own timeline; only the host's
// writes are gathered: with lean wakes at most one per batch interval, or
// one a frame where a frame is longer, and no byte waits longer than that.
TEST(UartPacing, LeanWakesWriteInBatchesAndEveryFrameKeepsItsTime) {
    const batch_case cases[] = {
        {"57600 bit/s, lean wakes", 57600, true, false},
        {"2400 bit/s, lean wakes", 2400, true, true},
        {"57600 bit/s, the PC's wakes", 57600, false, true},
    };
    constexpr std::size_t count = 200;
    for (const batch_case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPC pc({.lean_wakes = c.lean_wakes});
        auto owned = std::make_unique<TimedLine>();
        TimedLine& line = *owned;
        pc.machine().attach_line(1, std::move(owned));
        to_send.assign(count, 's');
        next_to_send = 0;
        start_driver(c.bits_per_second);
        const host::nanoseconds frame = pc.machine().uart(1).frame_time();
        while (line.sent_at.size() < count)
            wait_for_interrupt();
        wait_for_interrupt();  // the last write

        ASSERT_EQ(line.sent_at.size(), count);
        for (std::size_t k = 0; k < count; ++k)
            ASSERT_EQ(line.sent_at[k], static_cast<host::nanoseconds>(k + 1) * frame) << "byte " << k;
        const host::nanoseconds spacing = c.one_write_a_frame ? frame : batch_interval;
        for (std::size_t w = 1; w < line.written_at.size(); ++w)
            EXPECT_GE(line.written_at[w] - line.written_at[w - 1], spacing) << "write " << w;
        EXPECT_LE(line.written_at.back() - line.sent_at.back(), c.one_write_a_frame ? 0 : batch_interval);
        if (!c.one_write_a_frame) {
            EXPECT_LT(line.written_at.size(), count / 10);
        }
    }
}

// Sends `bytes` from `at` (the first one written to an idle transmitter,
// the rest by the interrupt routine) and waits until they are sent; the
// machine writes the last of them at its next wait. Returns the waits it
// took: each ends at one wake of the host.
int send_burst(TimedLine& line, std::size_t bytes, host::nanoseconds at) {
    host::machine().wait_until(at);
    const std::size_t sent_before = line.sent_at.size();
    to_send.assign(bytes, 'b');
    next_to_send = 1;
    outportb(COM1 + UART_THR, 'b');
    int waits = 0;
    for (; line.sent_at.size() < sent_before + bytes; ++waits)
        wait_for_interrupt();
    return waits;
}

struct burst_fixture {
    sim::SimPC pc{{.lean_wakes = true}};
    TimedLine& line;
    host::nanoseconds frame;

    burst_fixture() : line(attach()) {
        start_driver(57600);
        frame = pc.machine().uart(1).frame_time();
    }
    TimedLine& attach() {
        auto owned = std::make_unique<TimedLine>();
        TimedLine& attached = *owned;
        pc.machine().attach_line(1, std::move(owned));
        return attached;
    }
};

// A burst that ends within its first batch (a key's answer, and the next
// one right after it) is written when its last frame ends, with a wake
// every few frames meanwhile to see whether the interrupt routine went on,
// not one a frame.
TEST(UartPacing, LeanWakesWriteAShortBurstWhenItsLastFrameEnds) {
    burst_fixture f;
    const host::nanoseconds key_at = milliseconds(100);
    EXPECT_LE(send_burst(f.line, 6, key_at), 4);
    const host::nanoseconds next_key_at = key_at + 6 * f.frame + milliseconds(1) / 2;
    EXPECT_LE(send_burst(f.line, 6, next_key_at), 4);
    f.pc.machine().wait_until(milliseconds(150));
    EXPECT_EQ(f.line.written_at,
              (std::vector<host::nanoseconds>{key_at + 6 * f.frame, next_key_at + 6 * f.frame}));
}

// A burst longer than a batch leaves once a batch, every batch a batch
// interval after the one before on the line's own timeline, however late
// the host comes back from each write; its last bytes leave at the end of
// the batch their frames end in.
TEST(UartPacing, LeanWakesWriteALongBurstOnceABatchOnTheLinesTimeline) {
    for (host::nanoseconds late : {host::nanoseconds{0}, milliseconds(1) / 4}) {
        SCOPED_TRACE(late);
        burst_fixture f;
        f.line.write_cost = late;
        const host::nanoseconds start = milliseconds(200);
        const std::size_t bytes = 1000;
        const int waits = send_burst(f.line, bytes, start);
        f.pc.machine().wait_until(seconds(1));
        ASSERT_EQ(f.line.sent_at.size(), bytes);
        for (std::size_t k = 0; k < bytes; ++k)
            ASSERT_EQ(f.line.sent_at[k], start + static_cast<host::nanoseconds>(k + 1) * f.frame)
                << "byte " << k;
        const host::nanoseconds last_frame = f.line.sent_at.back();
        const auto batches = static_cast<std::size_t>((last_frame - start) / batch_interval) + 1;
        ASSERT_EQ(f.line.written_at.size(), batches);
        for (std::size_t w = 0; w < batches; ++w)
            EXPECT_EQ(f.line.written_at[w], start + static_cast<host::nanoseconds>(w + 1) * batch_interval)
                << "write " << w;
        const auto first_batch_looks = static_cast<int>(batch_interval / (2 * f.frame)) + 1;
        EXPECT_LE(waits, static_cast<int>(batches) + first_batch_looks);
    }
}

// The program's last bytes (a closing message) are still in the holding and
// shift registers when it ends; a real UART sends them all the same.
TEST(UartPacing, WhatTheTransmitterHoldsAtExitStillReachesTheLine) {
    sim::SimPC pc;
    sim::ScriptedLine& caller = pc.line(1);
    start_driver(2400);
    outportb(PIC_DATA_PORT, inportb(PIC_DATA_PORT) | 0x10);  // no more interrupts
    outportb(COM1 + UART_THR, 'o');
    outportb(COM1 + UART_THR, 'r');
    ASSERT_EQ(caller.sent(), "");
    EXPECT_EQ(pc.run([] { program_exit(0); }), 0);
    EXPECT_EQ(caller.sent(), "or");
}

}  // namespace
