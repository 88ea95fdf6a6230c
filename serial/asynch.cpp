// ASYNCH: the 8250 UART driver and its interrupt routine.
#include "serial/asynch.h"

#include <cstdint>

#include "platform/cpu.h"
#include "platform/os_services.h"

_asynch_info _ainfo;
interrupt_handler OldVect;

namespace {
// Whether carrierLost has seen carrier detect on since asynchInit.
bool carrier_was_up = false;
}  // namespace

/*** hardware ***/

namespace {

// UART registers, offsets from the base. Several offsets hold two
// registers, told apart by the direction of the access or by LCR's DLAB;
// each access below uses the name of the register it means.
enum : std::uint16_t {
    RBR = 0,  // receive buffer (read)
    THR = 0,  // transmit holding (write)
    DLL = 0,  // divisor latch, low byte (DLAB set)
    IER = 1,  // interrupt enable
    DLM = 1,  // divisor latch, high byte (DLAB set)
    IIR = 2,  // interrupt identification (read)
    FCR = 2,  // FIFO control (write)
    LCR = 3,
    MCR = 4,
    LSR = 5,
    MSR = 6,
};

constexpr std::uint8_t IER_RECEIVED_DATA = 0x01;
constexpr std::uint8_t IER_TRANSMIT_EMPTY = 0x02;
constexpr std::uint8_t IER_LINE_STATUS = 0x04;
constexpr std::uint8_t IER_MODEM_STATUS = 0x08;
constexpr std::uint8_t IER_RECEIVE_ONLY = IER_RECEIVED_DATA;
constexpr std::uint8_t IER_ALL_CAUSES = IER_RECEIVED_DATA | IER_TRANSMIT_EMPTY | IER_LINE_STATUS |
                                        IER_MODEM_STATUS;

constexpr std::uint8_t IIR_NOTHING_PENDING = 0x01;
// Bits 1-2 name the cause. Bit 3 (character time-out) and bits 6-7 (FIFO
// on) are left out so that a UART whose FIFO some program turned on is
// still served: a time-out (0xCC) then counts as received data.
constexpr std::uint8_t IIR_CAUSE = 0x06;
constexpr std::uint8_t CAUSE_MODEM_STATUS = 0x00;
constexpr std::uint8_t CAUSE_TRANSMIT_EMPTY = 0x02;
constexpr std::uint8_t CAUSE_RECEIVED_DATA = 0x04;
constexpr std::uint8_t CAUSE_LINE_STATUS = 0x06;

constexpr std::uint8_t FCR_FIFO_OFF = 0x00;
constexpr std::uint8_t LCR_8N1 = 0x03;  // word length 8 (bits 0-1), one stop bit, no parity
constexpr std::uint8_t LCR_DLAB = 0x80;
constexpr std::uint8_t MCR_DTR = 0x01;
constexpr std::uint8_t MCR_RTS = 0x02;
constexpr std::uint8_t MCR_OUT2 = 0x08;               // gates INTRPT to the interrupt controller
constexpr std::uint8_t LSR_HOLDING_EMPTY = 0x20;      // THRE: THR can take a byte
constexpr std::uint8_t LSR_TRANSMITTER_EMPTY = 0x40;  // TEMT: THR and the shift register are empty
constexpr std::uint8_t MSR_CARRIER = 0x80;

// The 8259 interrupt controller.
constexpr std::uint16_t PIC_COMMAND = 0x20;
constexpr std::uint16_t PIC_MASK = 0x21;
constexpr std::uint8_t PIC_END_OF_INTERRUPT = 0x20;
constexpr std::uint8_t PIC_IRQ4 = 0x10;

constexpr unsigned long UART_CLOCK = 115200;  // bit/s at divisor 1
constexpr unsigned LOWEST_RATE = 50;
constexpr unsigned HIGHEST_RATE = 57600;

constexpr unsigned MODEM_SETTLE_MS = 500;

// Receive flow control. Past RTS_OFF_LEVEL unread bytes RTS drops, so that
// a modem or far end with hardware flow control stops sending while the
// ring still has room for what is already on its way; it rises again once
// the program has brought the ring down to RTS_ON_LEVEL. A full ring, or
// an entry of the interrupt routine that has taken BYTES_PER_ENTRY, holds
// the received-data interrupt off: the byte waits in the UART, and the
// line behind it, until the program takes from the ring and
// RESUME_ROOM slots are free.
constexpr int RTS_OFF_LEVEL = ASYNCH_IN_SIZE * 3 / 4;
constexpr int RTS_ON_LEVEL = ASYNCH_IN_SIZE / 4;
constexpr int RESUME_ROOM = 64;
// A line that delivers bytes as fast as they are read must not keep the
// program from running: its signals, its key waits, its output.
constexpr int BYTES_PER_ENTRY = 64;

struct port_row {
    std::int16_t base;
    std::int16_t irq;
};

// COM1 to COM4; anything else is COM2.
constexpr port_row PORT_TABLE[5] = {
    {0x2F8, 3}, {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3},
};

unsigned char port_number(unsigned char port) {
    return port >= 1 && port <= 4 ? port : 2;
}

void select_port(unsigned char port) {
    _ainfo.port = port_number(port);
    _ainfo.base = PORT_TABLE[_ainfo.port].base;
    _ainfo.irq = PORT_TABLE[_ainfo.port].irq;
}

std::uint16_t uart(std::uint16_t offset) {
    return static_cast<std::uint16_t>(_ainfo.base + offset);
}

// The modem registers of COM `port`, which may differ from base when
// setPort ran after asynchInit.
std::uint16_t port_register(std::uint16_t offset) {
    return static_cast<std::uint16_t>(PORT_TABLE[port_number(_ainfo.port)].base + offset);
}

std::uint8_t irq_mask_bit() {
    return static_cast<std::uint8_t>(1u << _ainfo.irq);
}

std::int16_t advance(std::int16_t index, int size) {
    ++index;
    return index == size ? 0 : index;
}

int distance(std::int16_t head, std::int16_t tail, int size) {
    return (head - tail + size) % size;
}

int unread_bytes() {
    return distance(_ainfo.inhead, _ainfo.intail, ASYNCH_IN_SIZE);
}

// The ring keeps one slot free: a full ring would read as empty.
int receive_room() {
    return ASYNCH_IN_SIZE - 1 - unread_bytes();
}

}  // namespace

/*** the transmitter watchdog ***/

namespace {

// The divisor the line is believed to run at: the constructor's rate until
// setBaud programs one. 0 (no rate known) counts as the slowest speed.
std::uint16_t line_divisor;

// Set when a wait for the transmitter gave up; cleared by the interrupt
// routine as soon as it sends a byte, so that a dead port costs the program
// one bounded wait rather than one per byte.
volatile bool transmitter_stalled;

// Set by the interrupt routine when the transmitter emptied with nothing
// left to send: the next byte goes straight to THR.
volatile bool transmitter_idle;

// Whether IER has the THR-empty enable on since asynchInit.
bool transmit_interrupt_on;

// Between asynchInit and asynchReset. A request to end the door can come
// before the port was set up; a reset then would write the saved vector,
// still null, over the BBS's and program a UART the door never used.
bool in_service;

constexpr long CENTISECONDS_PER_DAY = 24L * 60 * 60 * 100;
constexpr long FULL_RING_BITS = (ASYNCH_OUT_SIZE - 1) * 10L;

long centiseconds_of_day() {
    const time_of_day t = get_time_of_day();
    return ((t.hours * 60L + t.minutes) * 60L + t.seconds) * 100L + t.hundredths;
}

long centiseconds_since(long start) {
    return (centiseconds_of_day() - start + CENTISECONDS_PER_DAY) % CENTISECONDS_PER_DAY;
}

std::uint16_t divisor_for(unsigned rate) {
    if (rate < LOWEST_RATE || rate > HIGHEST_RATE) {
        return 0;
    }
    return static_cast<std::uint16_t>(UART_CLOCK / rate);
}

// How long the ring may stand still before the port counts as dead: twice
// the time a full ring takes on the line, plus a second for a coarse clock.
long stall_limit_cs() {
    // Bit times in centiseconds: divisor / 1152. Kept within 32 bits.
    const long divisor = line_divisor != 0 ? line_divisor : divisor_for(LOWEST_RATE);
    const long full_ring_cs = FULL_RING_BITS * divisor / (static_cast<long>(UART_CLOCK) / 100);
    return 2 * full_ring_cs + 100;
}

// A frame is 10 bits (8N1); a bit is divisor / 115200 s = divisor * 625 / 72 us.
unsigned long frame_time_us() {
    const unsigned long divisor = line_divisor != 0 ? line_divisor : divisor_for(LOWEST_RATE);
    return 10UL * divisor * 625 / 72;
}

constexpr unsigned TEMT_WAIT_FRAMES = 4;
constexpr unsigned TEMT_POLLS_PER_FRAME = 4;

// An empty ring means the last bytes are in the UART, not yet on the line:
// the holding and shift registers carry up to two frames, which a port
// reset or a BBS dropping DTR straight after would cut. Waits for TEMT,
// but only a few frame times, so that a UART that never shows it cannot
// keep the program from ending.
void wait_for_last_frames() {
    const unsigned poll_us = static_cast<unsigned>(frame_time_us() / TEMT_POLLS_PER_FRAME + 1);
    for (unsigned polls = 0; polls < TEMT_WAIT_FRAMES * TEMT_POLLS_PER_FRAME; ++polls) {
        if (inportb(uart(LSR)) & LSR_TRANSMITTER_EMPTY) {
            return;
        }
        delay_us(poll_us);
    }
}

bool transmit_ring_full() {
    return advance(_ainfo.outtail, ASYNCH_OUT_SIZE) == _ainfo.outhead;
}
bool transmit_ring_not_empty() {
    return _ainfo.outhead != _ainfo.outtail;
}

// Gives up when the ring has not moved for the limit; the test and the
// flag are one step, so a byte sent meanwhile is not mistaken for a stall.
bool give_up_if_still(std::int16_t head_seen) {
    disable();
    const bool still = _ainfo.outhead == head_seen;
    if (still) {
        transmitter_stalled = true;
    }
    enable();
    return still;
}

// Waits while `blocked()` holds and the interrupt routine keeps sending.
// Returns false when it gave up on a transmitter that stopped.
bool wait_for_transmitter(bool (*blocked)()) {
    enable();
    if (!blocked()) {
        return true;
    }
    if (transmitter_stalled) {
        return false;
    }
    const long limit = stall_limit_cs();
    std::int16_t head_seen = _ainfo.outhead;
    long still_since = centiseconds_of_day();
    while (blocked()) {
        if (_ainfo.outhead != head_seen) {
            head_seen = _ainfo.outhead;
            still_since = centiseconds_of_day();
        } else if (centiseconds_since(still_since) > limit && give_up_if_still(head_seen)) {
            return false;
        }
        wait_for_interrupt();
    }
    return true;
}

}  // namespace

/*** receive flow control ***/

namespace {

// Set while the received-data interrupt is held off; written by the
// interrupt routine and, with interrupts disabled, by the program.
volatile bool receive_held;
// Set while RTS is down for a ring three quarters full.
volatile bool rts_lowered;

// The interrupt enables `causes`, without received data while it is held.
std::uint8_t enables(std::uint8_t causes) {
    return receive_held ? static_cast<std::uint8_t>(causes & ~IER_RECEIVED_DATA) : causes;
}

void set_enable_bits(std::uint8_t bits, bool on) {
    const std::uint8_t ier = inportb(uart(IER));
    outportb(uart(IER), static_cast<std::uint8_t>(on ? ier | bits : ier & ~bits));
}

void set_rts(bool on) {
    const std::uint8_t mcr = inportb(uart(MCR));
    outportb(uart(MCR), static_cast<std::uint8_t>(on ? mcr | MCR_RTS : mcr & ~MCR_RTS));
    rts_lowered = !on;
}

// In the interrupt routine: the byte stays in the UART until resumed.
void hold_receive() {
    receive_held = true;
    set_enable_bits(IER_RECEIVED_DATA, false);
}

// With interrupts disabled, after the program took from the ring.
void resume_receive_when_room() {
    if (receive_held && receive_room() >= RESUME_ROOM) {
        receive_held = false;
        set_enable_bits(IER_RECEIVED_DATA, true);
    }
    if (rts_lowered && unread_bytes() <= RTS_ON_LEVEL) {
        set_rts(true);
    }
}

}  // namespace

/*** the interrupt routine ***/

namespace {

// THR-empty is enabled with the first byte and stays on. It is turned on
// before that byte is written, so that the holding register emptying is
// an event the UART reports on every part.
void enable_transmit_interrupt() {
    if (!transmit_interrupt_on) {
        outportb(uart(IER), enables(IER_ALL_CAUSES));
        transmit_interrupt_on = true;
    }
}

// An idle transmitter is started by writing its first byte to THR here:
// no UART has to raise THR-empty on an enable write (some raise it only
// when the enable goes from 0 to 1, some not at all). THR-empty then
// brings the interrupt routine for the rest. Called with interrupts off;
// false when the byte must wait in the ring behind a running transmitter.
bool start_idle_transmitter(char byte) {
    if (!transmitter_idle || transmit_ring_not_empty() || (inportb(uart(LSR)) & LSR_HOLDING_EMPTY) == 0) {
        return false;
    }
    outportb(uart(THR), static_cast<std::uint8_t>(byte));
    transmitter_idle = false;
    return true;
}

void send_next_byte() {
    if (_ainfo.outhead == _ainfo.outtail) {
        transmitter_idle = true;  // until the next byte is queued
        return;
    }
    outportb(uart(THR), static_cast<std::uint8_t>(_ainfo.outbuf[_ainfo.outhead]));
    _ainfo.outhead = advance(_ainfo.outhead, ASYNCH_OUT_SIZE);
    transmitter_stalled = false;
}

// With no room, or this entry's share taken, the byte is left unread in
// the UART and the cause held off, so nothing is lost. An enable the
// program wrote from a stale view brings the routine back here, and it
// holds again.
void store_received_byte(int& taken) {
    if (taken == BYTES_PER_ENTRY || receive_room() == 0) {
        hold_receive();
        return;
    }
    _ainfo.inbuf[_ainfo.inhead] = static_cast<char>(inportb(uart(RBR)));
    _ainfo.inhead = advance(_ainfo.inhead, ASYNCH_IN_SIZE);
    ++taken;
    if (!rts_lowered && unread_bytes() >= RTS_OFF_LEVEL) {
        set_rts(false);
    }
}

}  // namespace

void asynch_irq() {
    // Other devices' interrupts are served while this one runs.
    enable();
    int taken = 0;
    for (;;) {
        const std::uint8_t id = inportb(uart(IIR));
        if (id & IIR_NOTHING_PENDING) {
            break;
        }
        switch (id & IIR_CAUSE) {
        case CAUSE_MODEM_STATUS: inportb(uart(MSR)); break;
        case CAUSE_TRANSMIT_EMPTY: send_next_byte(); break;
        case CAUSE_RECEIVED_DATA: store_received_byte(taken); break;
        case CAUSE_LINE_STATUS: inportb(uart(LSR)); break;
        }
    }
    // Acknowledged with interrupts held off, so that the same level cannot
    // enter again before this entry has returned.
    disable();
    outportb(PIC_COMMAND, PIC_END_OF_INTERRUPT);
}

/*** setting up and taking down ***/

Asynch::Asynch(unsigned char port) : Asynch(port, 2400) {}

Asynch::Asynch(unsigned char port, unsigned baud) {
    select_port(port);
    _ainfo.baud = static_cast<std::uint16_t>(baud);
    line_divisor = divisor_for(baud);
}

void Asynch::setPort(unsigned char port) {
    select_port(port);
}

void Asynch::asynchInit() {
    carrier_was_up = false;
    _ainfo.inhead = 0;
    _ainfo.intail = 0;
    _ainfo.outhead = 0;
    _ainfo.outtail = 0;
    _ainfo.flow = 0;
    _ainfo.nohangup = 0;
    transmitter_stalled = false;
    transmitter_idle = true;
    receive_held = false;
    rts_lowered = false;
    transmit_interrupt_on = false;
    in_service = true;

    OldVect = getvect(_ainfo.irq + 8);
    setvect(_ainfo.irq + 8, asynch_irq);

    outportb(uart(LCR), LCR_8N1);
    disable();
    // A FIFO left on by an earlier program would hold bytes back until its
    // trigger level; the driver moves one byte per interrupt.
    outportb(uart(FCR), FCR_FIFO_OFF);
    inportb(uart(LSR));
    inportb(uart(RBR));
    outportb(PIC_MASK, static_cast<std::uint8_t>(inportb(PIC_MASK) & ~irq_mask_bit()));
    outportb(uart(IER), IER_RECEIVE_ONLY);
    // DTR stays as it is: the host left the caller's line up.
    outportb(uart(MCR), static_cast<std::uint8_t>(inportb(uart(MCR)) | MCR_RTS | MCR_OUT2));
    enable();
}

void Asynch::setBaud(unsigned rate) {
    if (rate < LOWEST_RATE || rate > HIGHEST_RATE) {
        return;
    }
    const std::uint16_t divisor = divisor_for(rate);
    _ainfo.baud = divisor;
    line_divisor = divisor;
    // While DLAB is set offsets 0 and 1 are the latch: a receive interrupt
    // in between would read the latch and never clear its cause.
    disable();
    outportb(uart(LCR), static_cast<std::uint8_t>(inportb(uart(LCR)) | LCR_DLAB));
    outportb(uart(DLL), static_cast<std::uint8_t>(divisor & 0xFF));
    outportb(uart(DLM), static_cast<std::uint8_t>(divisor >> 8));
    outportb(uart(LCR), static_cast<std::uint8_t>(inportb(uart(LCR)) & ~LCR_DLAB));
    enable();
}

void Asynch::asynchReset() {
    if (!in_service) {
        return;
    }
    in_service = false;
    // The closing screen is in the ring: let it reach the UART first.
    wait_for_transmitter(transmit_ring_not_empty);
    wait_for_last_frames();
    disable();
    outportb(PIC_MASK, static_cast<std::uint8_t>(inportb(PIC_MASK) | irq_mask_bit() | PIC_IRQ4));
    outportb(uart(FCR), FCR_FIFO_OFF);
    // DTR keeps the caller's line up for the host; without OUT2 the UART's
    // interrupt no longer reaches the controller.
    outportb(uart(MCR), MCR_DTR);
    enable();
    setvect(_ainfo.irq + 8, OldVect);
}

/*** the rings ***/

int Asynch::inCount() {
    return unread_bytes();
}

char Asynch::inCh() {
    if (_ainfo.inhead == _ainfo.intail) {
        return 0;
    }
    disable();
    const char byte = _ainfo.inbuf[_ainfo.intail];
    _ainfo.intail = advance(_ainfo.intail, ASYNCH_IN_SIZE);
    resume_receive_when_room();
    enable();
    return byte;
}

Asynch& Asynch::operator>>(char& ch) {
    ch = inCh();
    return *this;
}

void Asynch::outCh(char ch) {
    if (ch == 0) {
        return;
    }
    if (!wait_for_transmitter(transmit_ring_full)) {
        return;
    }
    disable();
    enable_transmit_interrupt();
    if (!start_idle_transmitter(ch)) {
        _ainfo.outbuf[_ainfo.outtail] = ch;
        _ainfo.outtail = advance(_ainfo.outtail, ASYNCH_OUT_SIZE);
    }
    enable();
}

Asynch& Asynch::operator<<(char ch) {
    outCh(ch);
    return *this;
}

void Asynch::outStr(const char* str) {
    for (; *str != 0; ++str) {
        if (*str == '\n') {
            outCh('\r');
        }
        outCh(*str);
    }
}

Asynch& Asynch::operator<<(const char* str) {
    outStr(str);
    return *this;
}

int Asynch::outCount() {
    const std::int16_t head = _ainfo.outhead;
    return distance(_ainfo.outtail, head, ASYNCH_OUT_SIZE);
}

void Asynch::flushInBuf() {
    disable();
    _ainfo.inhead = 0;
    _ainfo.intail = 0;
    resume_receive_when_room();
    enable();
}

void Asynch::flushOutBuf() {
    disable();
    _ainfo.outhead = 0;
    _ainfo.outtail = 0;
    enable();
}

/*** modem lines ***/

bool Asynch::carrierLost() {
    const bool up = (inportb(uart(MSR)) & MSR_CARRIER) != 0;
    carrier_was_up = carrier_was_up || up;
    return carrier_was_up && !up;
}

int Asynch::dtr() {
    if (inportb(port_register(MSR)) & MSR_CARRIER) {
        return 1;
    }
    delay(MODEM_SETTLE_MS);
    return inportb(port_register(MSR)) & MSR_CARRIER;
}

// The interrupt routine changes RTS in the same register: the read and the
// write below must not have it run in between.
void Asynch::setDtr() {
    disable();
    outportb(uart(MCR), static_cast<std::uint8_t>(inportb(uart(MCR)) & ~MCR_DTR));
    enable();
}

void Asynch::dropDtr() {
    if (_ainfo.nohangup != 0) {
        return;
    }
    disable();
    outportb(port_register(MCR), static_cast<std::uint8_t>(inportb(port_register(MCR)) & ~MCR_DTR));
    enable();
    delay(MODEM_SETTLE_MS);
}
