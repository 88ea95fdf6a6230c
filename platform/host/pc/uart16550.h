// A 16550A UART at register level, as a PC's COM port: the receive
// and transmit paths with their 16-byte FIFOs, the interrupt causes and the
// IIR priority encoder, the divisor latch, the modem lines and loopback.
//
// Bytes move at the programmed speed (one frame: start, data, parity and
// stop bits at 115200/divisor bit/s) unless the line is unpaced; the timing
// runs on the machine's event clock. The UART's interrupt output reaches the PIC only
// while MCR OUT2 is set, as on the PC's serial adapter.
//
// Where this model departs from a real part (the registers, the IIR
// priorities, the FIFO trigger levels and character time-out, and
// loopback, where the far end sees DTR and RTS drop and line input is
// lost, are as on the chip):
//   - Always a 16550A: FCR, the FIFOs and SCR are there on every port; no
//     8250 or 16450 without them, no 16550 with the broken FIFO.
//   - The THR-empty cause is re-armed by every IER write with bit 1 set
//     while the holding register is empty, as the 8250 parts the driver was
//     written for do. thre_rearm::rising_edge (machine_options::
//     uart_thre_rule) gives the strict rule, only bit 1 going from 0 to 1,
//     which other UART models and, by their documentation, some chips
//     follow; thre_rearm::never raises it only when the holding register
//     empties, as some chips do.
//   - A frame is timed on the line's own timeline: it starts when the last
//     one ended (on an idle line, when written), and a host that wakes late
//     runs the frame end at the moment it was due. What the frames carried
//     reaches the host's descriptor when the host wakes, in one write
//     (Line::flush), not bit by bit.
//   - A byte written to THR while the shift register is idle moves into it
//     at once: THR-empty is set in the same write, not a bit time later.
//   - Received frames wait for room: on a line that waits_for_room() (every
//     real line) a frame completed with no room in the buffer or FIFO stays
//     in the shift register and the next one does not start until the
//     program reads, as with hardware flow control, so a late host slows
//     the bytes and loses none. Only a test line that sends regardless
//     overruns. An unpaced line hands over bytes while there is room and
//     never overruns either.
//   - No parity, framing or break on receive: PE, FE, BI and LSR bit 7 are
//     never set. LCR parity only lengthens the frame (no parity bit is made
//     or checked); LCR break sends nothing.
//   - A divisor of 0 runs as 1 (115200 bit/s). The power-on divisor is 12
//     (9600 bit/s), where a real part's is undefined.
//   - The IRQ is gated by the OUT2 bit of MCR, in loopback too. On a real
//     adapter loopback forces the OUT2 pin inactive, and whether an
//     interrupt still reaches the PIC depends on the part and the board.
//   - A line attached after power-on brings its modem inputs as they are,
//     without delta bits, as if the cable had been there all along.
//   - At the program's end (flush_transmitter) what the holding and shift
//     registers still hold goes to the line at once, where a real UART
//     would go on sending it at the line's speed after the program left.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/host/pc/line.h"

namespace host {


class EventClock;

// Register offsets from the base.
constexpr int UART_RBR = 0;  // receive buffer (read, DLAB=0)
constexpr int UART_THR = 0;  // transmit holding (write, DLAB=0)
constexpr int UART_DLL = 0;  // divisor latch low (DLAB=1)
constexpr int UART_IER = 1;  // interrupt enable (DLAB=0)
constexpr int UART_DLM = 1;  // divisor latch high (DLAB=1)
constexpr int UART_IIR = 2;  // interrupt identification (read)
constexpr int UART_FCR = 2;  // FIFO control (write)
constexpr int UART_LCR = 3;
constexpr int UART_MCR = 4;
constexpr int UART_LSR = 5;
constexpr int UART_MSR = 6;
constexpr int UART_SCR = 7;

// IER
constexpr std::uint8_t IER_RDA = 0x01;   // received data (and FIFO timeout)
constexpr std::uint8_t IER_THRE = 0x02;  // transmit holding register empty
constexpr std::uint8_t IER_RLS = 0x04;   // receiver line status
constexpr std::uint8_t IER_MS = 0x08;    // modem status
constexpr std::uint8_t IER_MASK = 0x0F;  // bits 4-7 read 0

// IIR
constexpr std::uint8_t IIR_NO_INTERRUPT = 0x01;
constexpr std::uint8_t IIR_MODEM_STATUS = 0x00;
constexpr std::uint8_t IIR_THRE = 0x02;
constexpr std::uint8_t IIR_RDA = 0x04;
constexpr std::uint8_t IIR_LINE_STATUS = 0x06;
constexpr std::uint8_t IIR_TIMEOUT = 0x0C;
constexpr std::uint8_t IIR_FIFO_ON = 0xC0;  // bits 6-7 while FCR bit 0 is set

// FCR
constexpr std::uint8_t FCR_ENABLE = 0x01;
constexpr std::uint8_t FCR_CLEAR_RX = 0x02;
constexpr std::uint8_t FCR_CLEAR_TX = 0x04;
constexpr std::uint8_t FCR_TRIGGER = 0xC0;  // 00: 1, 01: 4, 10: 8, 11: 14 bytes
constexpr std::uint8_t FCR_TRIGGER_14 = 0xC0;

// LCR
constexpr std::uint8_t LCR_WORD_LENGTH = 0x03;  // 5 + value data bits
constexpr std::uint8_t LCR_TWO_STOP = 0x04;     // 1.5 with 5 data bits
constexpr std::uint8_t LCR_PARITY = 0x08;
constexpr std::uint8_t LCR_DLAB = 0x80;
constexpr std::uint8_t LCR_8N1 = 0x03;

// MCR
constexpr std::uint8_t MCR_DTR = 0x01;
constexpr std::uint8_t MCR_RTS = 0x02;
constexpr std::uint8_t MCR_OUT1 = 0x04;
constexpr std::uint8_t MCR_OUT2 = 0x08;  // on the PC: gates INTRPT to the PIC
constexpr std::uint8_t MCR_LOOP = 0x10;
constexpr std::uint8_t MCR_MASK = 0x1F;

// LSR
constexpr std::uint8_t LSR_DR = 0x01;    // data ready
constexpr std::uint8_t LSR_OE = 0x02;    // overrun
constexpr std::uint8_t LSR_PE = 0x04;    // parity error
constexpr std::uint8_t LSR_FE = 0x08;    // framing error
constexpr std::uint8_t LSR_BI = 0x10;    // break
constexpr std::uint8_t LSR_THRE = 0x20;  // THR / TX FIFO empty
constexpr std::uint8_t LSR_TEMT = 0x40;  // THR and shift register empty
constexpr std::uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;

// MSR
constexpr std::uint8_t MSR_DCTS = 0x01;
constexpr std::uint8_t MSR_DDSR = 0x02;
constexpr std::uint8_t MSR_TERI = 0x04;  // RI went from on to off
constexpr std::uint8_t MSR_DDCD = 0x08;
constexpr std::uint8_t MSR_DELTAS = 0x0F;
constexpr std::uint8_t MSR_CTS = 0x10;
constexpr std::uint8_t MSR_DSR = 0x20;
constexpr std::uint8_t MSR_RI = 0x40;
constexpr std::uint8_t MSR_DCD = 0x80;

constexpr unsigned UART_CLOCK = 115200;  // bit/s at divisor 1
constexpr int UART_FIFO_SIZE = 16;

// What re-raises the THR-empty interrupt while the holding register is
// empty: every IER write with bit 1 set (the 8250 parts the driver was
// written for, and some emulators), only bit 1 going from 0 to 1 (other
// UART models, and by their documentation some chips), or no IER write
// at all, only the holding register emptying (some chips, by the
// workarounds drivers carry for them).
enum class thre_rearm { every_ier_write, rising_edge, never };

class Uart16550 {
public:
    // `output_changed` is called whenever interrupt_output() may have
    // changed. `fifo_left_on`: start with the FIFOs on at trigger level 14.
    Uart16550(EventClock& clock, std::function<void()> output_changed, bool fifo_left_on,
              thre_rearm thre_rule = thre_rearm::every_ier_write);
    ~Uart16550();
    Uart16550(const Uart16550&) = delete;
    Uart16550& operator=(const Uart16550&) = delete;

    // The registers, `offset` 0 to 7 from the base.
    std::uint8_t read(int offset);
    void write(int offset, std::uint8_t value);

    // INTRPT gated by OUT2: the level this port drives on its IRQ line.
    bool interrupt_output() const { return output_; }

    // Connects the line side (null: nothing attached). The modem inputs are
    // taken as they are, without delta bits, as if the cable had been there
    // since power-on.
    void attach(Line* line);
    // Takes what the line has brought (bytes, modem input changes) and
    // starts receiving when the receiver is free; does nothing when the
    // line has no news and the UART has not changed what it listens to.
    // Returns whether it looked.
    bool poll_line();
    // The UART has changed what it listens to: the next poll_line() looks.
    bool poll_due() const { return poll_due_; }

    // The program is ending: what the holding and shift registers still
    // hold goes to the line at once, as a real UART goes on sending it after
    // the program has gone (the closing message's last bytes are in there).
    void flush_transmitter();

    // Side-effect-free views for tests and tracing.
    std::uint16_t divisor() const { return s_.divisor; }
    std::uint8_t ier() const { return s_.ier; }
    std::uint8_t mcr() const { return s_.mcr; }
    std::uint8_t lcr() const { return s_.lcr; }
    bool fifo_enabled() const { return s_.fifo_enabled; }
    // The time one frame takes at the programmed format and speed.
    std::int64_t frame_time() const;

private:
    struct fifo {
        std::uint8_t bytes[UART_FIFO_SIZE];
        int head = 0;
        int count = 0;
        void clear() { head = count = 0; }
        bool full(int capacity) const { return count >= capacity; }
        void push(std::uint8_t b);
        std::uint8_t pop();
    };

    // All device state.
    struct state {
        std::uint8_t ier = 0;
        std::uint8_t lcr = 0;
        std::uint8_t mcr = 0;
        std::uint8_t lsr_errors = 0;  // OE, PE, FE, BI until LSR is read
        std::uint8_t msr = 0;         // lines and deltas
        std::uint8_t scr = 0;
        std::uint16_t divisor = 12;  // power-on value is undefined; 9600 bit/s
        bool fifo_enabled = false;
        int trigger = 1;
        std::uint8_t last_received = 0;  // what RBR reads when empty
        fifo rx;
        fifo tx;  // THR is a FIFO of one without FIFO mode
        bool tsr_busy = false;
        std::uint8_t tsr = 0;
        bool rsr_busy = false;
        bool rsr_held = false;  // complete, waiting for room
        std::uint8_t rsr = 0;
        bool thre_latch = true;        // the THR-empty interrupt cause
        bool timeout_pending = false;  // FIFO character timeout
        bool intrpt = false;           // the chip's INTRPT pin
    };

    std::uint8_t read_iir();
    std::uint8_t read_lsr();
    std::uint8_t read_msr();
    std::uint8_t read_rbr();
    void write_thr(std::uint8_t value);
    void write_ier(std::uint8_t value);
    void write_fcr(std::uint8_t value);
    void write_mcr(std::uint8_t value);
    void set_divisor(std::uint16_t divisor);

    std::uint8_t pending_cause() const;
    void update_interrupt();

    int fifo_capacity() const { return s_.fifo_enabled ? UART_FIFO_SIZE : 1; }
    bool paced() const;
    bool loopback() const { return (s_.mcr & MCR_LOOP) != 0; }
    std::uint8_t data_mask() const;

    void start_transmitter();
    void finish_transmit();
    void shift_out(std::uint8_t byte);
    void start_receiver();
    void finish_receive();
    void take_held_frame();
    void store_received(std::uint8_t byte);
    void restart_timeout();
    void arm_timeout();
    void sample_modem_inputs();
    void drive_modem_outputs();
    void cancel_events();

    EventClock& clock_;
    std::function<void()> output_changed_;
    Line* line_ = nullptr;
    thre_rearm thre_rule_;
    state s_;
    bool output_ = false;
    std::uint64_t tx_event_ = 0;
    std::uint64_t rx_event_ = 0;
    std::uint64_t timeout_event_ = 0;
    // A new line or a loopback change: the next poll_line() looks at the
    // line even without news, as what the receiver hears has changed.
    bool poll_due_ = true;
};

}  // namespace host
