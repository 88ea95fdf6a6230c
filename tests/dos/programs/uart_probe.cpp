// UARTIRQ.EXE: how COM1's UART raises the transmitter-empty interrupt,
// which is where emulated (and real) 8250-family parts differ, and whether
// the UART's interrupts arrive while DOS runs a call. Writes UART.TXT:
//
//   enable=E rewrite=R toggle=T direct=D
//   received=N in_dos=K
//
// Line 1 is polled with the IRQ kept from the interrupt controller (OUT2
// off), so that only the UART's own interrupt identification is read.
// E: IER's transmitter bit going from 0 to 1 with THR empty raises the
// interrupt; R: writing IER again with the bit already set raises it again;
// T: turning the bit off and on again raises it (the driver's restart);
// D: a byte written straight to THR with every interrupt off leaves the
// transmitter (a 'Z' the caller receives). Each is 1 or 0.
//
// Line 2: the program then takes the caller's bytes by interrupt while it
// keeps asking DOS the time, as the door does in its waits; it sends '?'
// every tenth of a second until the first byte comes, and stops at 128
// bytes or after five seconds. K of the N bytes interrupted a DOS call
// (DOS's InDOS flag was set).
#include "platform/cpu.h"
#include "platform/dos/dos_call.h"
#include "platform/os_services.h"
#include "tests/dos/programs/com1_registers.h"

namespace {

enum : std::uint16_t { PIC_COMMAND = 0x20, PIC_MASK = 0x21 };
enum : std::uint8_t {
    IER_RECEIVED_DATA = 0x01,
    IER_TRANSMIT_EMPTY = 0x02,
    IIR_NOTHING_PENDING = 0x01,
    IIR_CAUSE = 0x06,
    IIR_TRANSMIT_EMPTY = 0x02,
    IIR_RECEIVED_DATA = 0x04,
    IIR_LINE_STATUS = 0x06,
    IRQ4_MASK_BIT = 0x10,
    MCR_OUT2 = 0x08,
    PIC_END_OF_INTERRUPT = 0x20,
    LSR_THR_EMPTY = 0x20,
    LSR_TRANSMITTER_EMPTY = 0x40,
    MCR_DTR_RTS = 0x03,
    LCR_8N1 = 0x03,
};

std::uint8_t read(std::uint16_t reg) {
    return inportb(COM1 + reg);
}
void write(std::uint16_t reg, std::uint8_t value) {
    outportb(COM1 + reg, value);
}

// Waits for the line to fall idle; false if it never does within ~1 s.
bool line_idle(std::uint8_t bits) {
    for (int tries = 0; tries < 1000; ++tries) {
        if ((read(LSR) & bits) == bits) return true;
        delay(1);
    }
    return false;
}

// Reading IIR while it reports THR empty clears that cause, as on every
// 8250-family part; whether it was pending is the answer.
bool transmit_empty_raised() {
    return (read(IIR) & 0x07) == IIR_TRANSMIT_EMPTY;
}

bool raised_by_enable() {
    write(IER, 0);
    transmit_empty_raised();
    write(IER, IER_TRANSMIT_EMPTY);
    return transmit_empty_raised();
}

bool raised_by_rewrite() {
    write(IER, IER_TRANSMIT_EMPTY);
    transmit_empty_raised();
    write(IER, IER_TRANSMIT_EMPTY);
    return transmit_empty_raised();
}

bool raised_by_toggle() {
    write(IER, IER_TRANSMIT_EMPTY);
    transmit_empty_raised();
    write(IER, 0);
    write(IER, IER_TRANSMIT_EMPTY);
    return transmit_empty_raised();
}

bool sent_directly() {
    write(IER, 0);
    if (!line_idle(LSR_THR_EMPTY)) return false;
    write(THR, 'Z');
    return line_idle(LSR_TRANSMITTER_EMPTY);
}

// ---- interrupts during DOS calls ------------------------------------------

enum : unsigned { BYTES_WANTED = 128 };

volatile unsigned bytes_received;
volatile unsigned bytes_in_dos;
far_address in_dos_flag;

far_address in_dos_flag_address() {
    std::uint16_t segment, offset;
    asm volatile("pushw %%es\n\tint $0x21\n\tmov %%es, %0\n\tpopw %%es"
                 : "=r"(segment), "=b"(offset)
                 : "a"(static_cast<std::uint16_t>(0x3400)));
    return {offset, segment};
}

void serial_interrupt() {
    for (std::uint8_t id; !((id = read(IIR)) & IIR_NOTHING_PENDING);) {
        if ((id & IIR_CAUSE) == IIR_RECEIVED_DATA) {
            read(RBR);
            bytes_received = bytes_received + 1;
            if (far_read_byte(in_dos_flag.segment, in_dos_flag.offset) != 0) bytes_in_dos = bytes_in_dos + 1;
        } else if ((id & IIR_CAUSE) == IIR_LINE_STATUS) {
            read(LSR);
        } else if ((id & IIR_CAUSE) != IIR_TRANSMIT_EMPTY) {
            read(MSR);
        }
    }
    disable();
    outportb(PIC_COMMAND, PIC_END_OF_INTERRUPT);
}

long centiseconds() {
    time_of_day t = get_time_of_day();
    return ((t.hours * 60L + t.minutes) * 60L + t.seconds) * 100L + t.hundredths;
}

void take_bytes_during_dos_calls() {
    in_dos_flag = in_dos_flag_address();
    interrupt_handler old = getvect(0x0C);
    setvect(0x0C, serial_interrupt);
    std::uint8_t old_mask = inportb(PIC_MASK);
    disable();
    read(LSR);
    read(RBR);
    write(IER, IER_RECEIVED_DATA);
    write(MCR, MCR_DTR_RTS | MCR_OUT2);
    outportb(PIC_MASK, static_cast<std::uint8_t>(old_mask & ~IRQ4_MASK_BIT));
    enable();
    long start = centiseconds();
    long asked = start - 10;
    for (long now = start; bytes_received < BYTES_WANTED && now - start < 500; now = centiseconds()) {
        if (bytes_received == 0 && now - asked >= 10 && (read(LSR) & LSR_THR_EMPTY)) {
            write(THR, '?');
            asked = now;
        }
    }
    disable();
    write(IER, 0);
    write(MCR, MCR_DTR_RTS);
    outportb(PIC_MASK, old_mask);
    enable();
    setvect(0x0C, old);
}

// ---- the report ------------------------------------------------------------

void put_text(char*& at, const char* text) {
    for (; *text != '\0'; ++text)
        *at++ = *text;
}

void put(char*& at, const char* text, bool value) {
    put_text(at, text);
    *at++ = value ? '1' : '0';
}

void put_number(char*& at, const char* text, unsigned value) {
    put_text(at, text);
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *at++ = digits[--count];
}

}  // namespace

int main() {
    write(LCR, LCR_8N1);
    write(FCR, 0);
    write(MCR, MCR_DTR_RTS);
    write(IER, 0);
    line_idle(LSR_TRANSMITTER_EMPTY);
    bool enable = raised_by_enable();
    bool rewrite = raised_by_rewrite();
    bool toggle = raised_by_toggle();
    bool direct = sent_directly();
    write(IER, 0);
    take_bytes_during_dos_calls();

    char line[96];
    char* at = line;
    put(at, "enable=", enable);
    put(at, " rewrite=", rewrite);
    put(at, " toggle=", toggle);
    put(at, " direct=", direct);
    put_number(at, "\nreceived=", bytes_received);
    put_number(at, " in_dos=", bytes_in_dos);
    *at++ = '\n';
    int file = text_open_write("UART.TXT");
    bool written = file >= 0 && text_write(file, line, static_cast<std::size_t>(at - line));
    return file >= 0 && text_close(file) && written ? 0 : 1;
}
