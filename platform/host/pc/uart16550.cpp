#include "platform/host/pc/uart16550.h"

#include "platform/host/time/event_clock.h"

namespace host {

namespace {

constexpr int trigger_levels[4] = {1, 4, 8, 14};
// The FIFO character timeout: nothing in or out for four frames.
constexpr int timeout_frames = 4;

}  // namespace

void Uart16550::fifo::push(std::uint8_t b) {
    bytes[(head + count) % UART_FIFO_SIZE] = b;
    ++count;
}

std::uint8_t Uart16550::fifo::pop() {
    std::uint8_t b = bytes[head];
    head = (head + 1) % UART_FIFO_SIZE;
    --count;
    return b;
}

Uart16550::Uart16550(EventClock& clock, std::function<void()> output_changed, bool fifo_left_on,
                     thre_rearm thre_rule)
    : clock_(clock), output_changed_(std::move(output_changed)), thre_rule_(thre_rule) {
    if (fifo_left_on) {
        s_.fifo_enabled = true;
        s_.trigger = 14;
    }
}

Uart16550::~Uart16550() {
    cancel_events();
}

void Uart16550::cancel_events() {
    clock_.cancel(tx_event_);
    clock_.cancel(rx_event_);
    clock_.cancel(timeout_event_);
    tx_event_ = rx_event_ = timeout_event_ = 0;
}

// ---- registers ----

std::uint8_t Uart16550::read(int offset) {
    bool dlab = (s_.lcr & LCR_DLAB) != 0;
    switch (offset) {
    case UART_RBR: return dlab ? static_cast<std::uint8_t>(s_.divisor & 0xFF) : read_rbr();
    case UART_IER: return dlab ? static_cast<std::uint8_t>(s_.divisor >> 8) : s_.ier;
    case UART_IIR: return read_iir();
    case UART_LCR: return s_.lcr;
    case UART_MCR: return s_.mcr;
    case UART_LSR: return read_lsr();
    case UART_MSR: return read_msr();
    case UART_SCR: return s_.scr;
    default: return 0xFF;
    }
}

void Uart16550::write(int offset, std::uint8_t value) {
    bool dlab = (s_.lcr & LCR_DLAB) != 0;
    switch (offset) {
    case UART_THR:
        if (dlab) {
            set_divisor(static_cast<std::uint16_t>((s_.divisor & 0xFF00) | value));
        } else {
            write_thr(value);
        }
        break;
    case UART_IER:
        if (dlab) {
            set_divisor(static_cast<std::uint16_t>((s_.divisor & 0x00FF) | (value << 8)));
        } else {
            write_ier(value);
        }
        break;
    case UART_FCR: write_fcr(value); break;
    case UART_LCR: s_.lcr = value; break;
    case UART_MCR: write_mcr(value); break;
    case UART_SCR: s_.scr = value; break;
    default: break;  // LSR and MSR ignore writes
    }
    update_interrupt();
}

std::uint8_t Uart16550::read_rbr() {
    if (s_.rx.count > 0) {
        s_.last_received = s_.rx.pop();
        restart_timeout();
        // A frame held back for want of room moves in now, and the next
        // one starts; a byte waiting on an unpaced line comes in at once.
        take_held_frame();
        start_receiver();
    }
    update_interrupt();
    return s_.last_received;
}

std::uint8_t Uart16550::read_iir() {
    std::uint8_t cause = pending_cause();
    // Reading IIR consumes the THR-empty cause, but only when it is the one
    // reported; a higher cause shown leaves it pending.
    if (cause == IIR_THRE) s_.thre_latch = false;
    update_interrupt();
    return static_cast<std::uint8_t>(cause | (s_.fifo_enabled ? IIR_FIFO_ON : 0));
}

std::uint8_t Uart16550::read_lsr() {
    std::uint8_t lsr = s_.lsr_errors;
    if (s_.rx.count > 0) lsr |= LSR_DR;
    if (s_.tx.count == 0) lsr |= LSR_THRE;
    if (s_.tx.count == 0 && !s_.tsr_busy) lsr |= LSR_TEMT;
    s_.lsr_errors = 0;
    update_interrupt();
    return lsr;
}

std::uint8_t Uart16550::read_msr() {
    sample_modem_inputs();
    std::uint8_t msr = s_.msr;
    s_.msr &= static_cast<std::uint8_t>(~MSR_DELTAS);
    update_interrupt();
    return msr;
}

void Uart16550::write_thr(std::uint8_t value) {
    value &= data_mask();
    if (s_.tx.full(fifo_capacity())) {
        // Without a FIFO a second write overwrites the waiting byte; a full
        // FIFO drops the new one.
        if (!s_.fifo_enabled) s_.tx.bytes[s_.tx.head] = value;
    } else {
        s_.tx.push(value);
    }
    s_.thre_latch = false;
    start_transmitter();
}

void Uart16550::write_ier(std::uint8_t value) {
    const bool was_enabled = (s_.ier & IER_THRE) != 0;
    s_.ier = value & IER_MASK;
    // The 8250 parts re-arm the cause on every write with the THR-empty
    // enable set while the holding register is empty, not only on a 0->1
    // change; other UART models (and some chips) do only the latter, and
    // some chips neither.
    const bool rearms = thre_rule_ == thre_rearm::every_ier_write ||
                        (thre_rule_ == thre_rearm::rising_edge && !was_enabled);
    if ((s_.ier & IER_THRE) && rearms && s_.tx.count == 0) s_.thre_latch = true;
}

void Uart16550::write_fcr(std::uint8_t value) {
    bool enable = (value & FCR_ENABLE) != 0;
    bool had_bytes_to_send = s_.tx.count > 0;
    if (enable != s_.fifo_enabled) {
        s_.rx.clear();
        s_.tx.clear();
        s_.fifo_enabled = enable;
    }
    if (!enable) {
        s_.trigger = 1;
    } else {
        s_.trigger = trigger_levels[(value & FCR_TRIGGER) >> 6];
        if (value & FCR_CLEAR_RX) s_.rx.clear();
        if (value & FCR_CLEAR_TX) s_.tx.clear();
    }
    // Emptying the transmit FIFO empties the holding register.
    if (had_bytes_to_send && s_.tx.count == 0) s_.thre_latch = true;
    take_held_frame();
    restart_timeout();
    start_receiver();
}

void Uart16550::write_mcr(std::uint8_t value) {
    const bool was_loopback = loopback();
    s_.mcr = value & MCR_MASK;
    if (loopback() != was_loopback) poll_due_ = true;
    drive_modem_outputs();
    sample_modem_inputs();
}

void Uart16550::set_divisor(std::uint16_t divisor) {
    if (divisor == s_.divisor) return;
    s_.divisor = divisor;
    if (line_) line_->set_speed(UART_CLOCK / (divisor ? divisor : 1));
}

// ---- the interrupt line ----

// The IIR priority encoder: line status, then received data or the FIFO
// timeout, then THR empty, then modem status; only enabled causes count.
std::uint8_t Uart16550::pending_cause() const {
    if ((s_.ier & IER_RLS) && (s_.lsr_errors & LSR_ERRORS)) return IIR_LINE_STATUS;
    if ((s_.ier & IER_RDA) && s_.rx.count >= s_.trigger) return IIR_RDA;
    if ((s_.ier & IER_RDA) && s_.timeout_pending) return IIR_TIMEOUT;
    if ((s_.ier & IER_THRE) && s_.thre_latch) return IIR_THRE;
    if ((s_.ier & IER_MS) && (s_.msr & MSR_DELTAS)) return IIR_MODEM_STATUS;
    return IIR_NO_INTERRUPT;
}

// The one place that decides INTRPT and what reaches the PIC.
void Uart16550::update_interrupt() {
    s_.intrpt = pending_cause() != IIR_NO_INTERRUPT;
    bool output = s_.intrpt && (s_.mcr & MCR_OUT2);
    if (output == output_) return;
    output_ = output;
    if (output_changed_) output_changed_();
}

// ---- timing ----

std::int64_t Uart16550::frame_time() const {
    int data_bits = 5 + (s_.lcr & LCR_WORD_LENGTH);
    int half_bits = 2 * (1 + data_bits + ((s_.lcr & LCR_PARITY) ? 1 : 0));
    if (!(s_.lcr & LCR_TWO_STOP)) {
        half_bits += 2;
    } else {
        half_bits += data_bits == 5 ? 3 : 4;
    }
    // A divisor of 0 is not a valid setting; it runs as the fastest.
    std::int64_t divisor = s_.divisor ? s_.divisor : 1;
    return half_bits * divisor * seconds(1) / (2 * static_cast<std::int64_t>(UART_CLOCK));
}

bool Uart16550::paced() const {
    return line_ == nullptr || line_->paced();
}

std::uint8_t Uart16550::data_mask() const {
    return static_cast<std::uint8_t>(0xFF >> (3 - (s_.lcr & LCR_WORD_LENGTH)));
}

// ---- transmit ----

// A frame starts when the last one ended or, on an idle line, now. The
// machine runs a late frame end at the time it was due, so frames follow
// each other on the line's own timeline whenever the host wakes.
void Uart16550::start_transmitter() {
    while (!s_.tsr_busy && s_.tx.count > 0) {
        s_.tsr = s_.tx.pop();
        s_.tsr_busy = true;
        if (s_.tx.count == 0) s_.thre_latch = true;
        if (paced()) {
            tx_event_ = clock_.schedule_batched(clock_.now() + frame_time(), [this] {
                tx_event_ = 0;
                finish_transmit();
            });
            return;
        }
        finish_transmit();
    }
}

void Uart16550::finish_transmit() {
    s_.tsr_busy = false;
    shift_out(s_.tsr);
    start_transmitter();
    update_interrupt();
}

void Uart16550::shift_out(std::uint8_t byte) {
    if (loopback()) {
        store_received(byte);
    } else if (line_) {
        line_->send(byte);
    }
}

void Uart16550::flush_transmitter() {
    if (tx_event_ != 0) {
        clock_.cancel(tx_event_);
        tx_event_ = 0;
    }
    if (s_.tsr_busy) {
        s_.tsr_busy = false;
        shift_out(s_.tsr);
    }
    while (s_.tx.count > 0)
        shift_out(s_.tx.pop());
    s_.thre_latch = true;
    update_interrupt();
}

// ---- receive ----

bool Uart16550::poll_line() {
    const bool line_news = line_ != nullptr && line_->take_news();
    if (!line_news && !poll_due_) return false;
    poll_due_ = false;
    sample_modem_inputs();
    start_receiver();
    update_interrupt();
    return true;
}

void Uart16550::start_receiver() {
    if (!line_ || s_.rsr_busy) return;
    std::uint8_t byte;
    if (loopback()) {
        // The receiver listens to the transmitter; what arrives on the wire
        // is lost.
        while (line_->receive(byte)) {
        }
        return;
    }
    if (!paced()) {
        // An unpaced line is back-pressured: it hands over bytes only while
        // there is room, so it never overruns.
        while (!s_.rx.full(fifo_capacity()) && line_->receive(byte))
            store_received(byte);
        return;
    }
    if (!line_->receive(byte)) return;
    s_.rsr = byte;
    s_.rsr_busy = true;
    rx_event_ = clock_.schedule(clock_.now() + frame_time(), [this] {
        rx_event_ = 0;
        finish_receive();
    });
}

// The host side is a sender with hardware flow control: a frame that
// completes with no room waits in the shift register, and the next one
// does not start, until the program reads. A host that wakes late can slow
// the bytes but never lose one; only loopback, or a test line that sends
// regardless, can overrun.
void Uart16550::finish_receive() {
    if (s_.rx.full(fifo_capacity()) && line_->waits_for_room()) {
        s_.rsr_held = true;
        return;
    }
    s_.rsr_busy = false;
    store_received(s_.rsr);
    start_receiver();
    update_interrupt();
}

void Uart16550::take_held_frame() {
    if (!s_.rsr_held || s_.rx.full(fifo_capacity())) return;
    s_.rsr_held = false;
    s_.rsr_busy = false;
    store_received(s_.rsr);
}

void Uart16550::store_received(std::uint8_t byte) {
    byte &= data_mask();
    if (s_.rx.full(fifo_capacity())) {
        s_.lsr_errors |= LSR_OE;
        // Without a FIFO the new byte overwrites the unread one; a full FIFO
        // keeps its contents and loses the new byte.
        if (!s_.fifo_enabled) s_.rx.bytes[s_.rx.head] = byte;
    } else {
        s_.rx.push(byte);
    }
    restart_timeout();
    update_interrupt();
}

void Uart16550::restart_timeout() {
    s_.timeout_pending = false;
    clock_.cancel(timeout_event_);
    timeout_event_ = 0;
    if (s_.fifo_enabled && s_.rx.count > 0) arm_timeout();
}

void Uart16550::arm_timeout() {
    timeout_event_ = clock_.schedule(clock_.now() + timeout_frames * frame_time(), [this] {
        timeout_event_ = 0;
        s_.timeout_pending = s_.rx.count > 0;
        update_interrupt();
    });
}

// ---- modem lines ----

void Uart16550::attach(Line* line) {
    clock_.cancel(rx_event_);
    rx_event_ = 0;
    s_.rsr_busy = false;
    s_.rsr_held = false;
    line_ = line;
    poll_due_ = true;
    if (line_) {
        line_->set_speed(UART_CLOCK / (s_.divisor ? s_.divisor : 1));
        drive_modem_outputs();
    }
    sample_modem_inputs();
    s_.msr &= static_cast<std::uint8_t>(~MSR_DELTAS);
    update_interrupt();
}

void Uart16550::drive_modem_outputs() {
    if (!line_) return;
    // In loopback the output pins go inactive: the far end sees DTR and RTS drop.
    if (loopback()) {
        line_->set_outputs(false, false);
    } else {
        line_->set_outputs(s_.mcr & MCR_DTR, s_.mcr & MCR_RTS);
    }
}

void Uart16550::sample_modem_inputs() {
    modem_inputs in;
    if (loopback()) {
        in.cts = s_.mcr & MCR_RTS;
        in.dsr = s_.mcr & MCR_DTR;
        in.ri = s_.mcr & MCR_OUT1;
        in.dcd = s_.mcr & MCR_OUT2;
    } else if (line_) {
        in = line_->inputs();
    }
    std::uint8_t lines = static_cast<std::uint8_t>((in.cts ? MSR_CTS : 0) | (in.dsr ? MSR_DSR : 0) |
                                                   (in.ri ? MSR_RI : 0) | (in.dcd ? MSR_DCD : 0));
    std::uint8_t old = s_.msr & static_cast<std::uint8_t>(~MSR_DELTAS);
    std::uint8_t changed = lines ^ old;
    std::uint8_t deltas = s_.msr & MSR_DELTAS;
    if (changed & MSR_CTS) deltas |= MSR_DCTS;
    if (changed & MSR_DSR) deltas |= MSR_DDSR;
    if ((changed & MSR_RI) && !(lines & MSR_RI)) deltas |= MSR_TERI;
    if (changed & MSR_DCD) deltas |= MSR_DDCD;
    s_.msr = lines | deltas;
}

}  // namespace host
