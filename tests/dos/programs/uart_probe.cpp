// UARTIRQ.EXE: how COM1's UART raises the transmitter-empty interrupt,
// which is where emulated (and real) 8250-family parts differ. Polled
// with the IRQ kept from the interrupt controller (OUT2 off), so that only
// the UART's own interrupt identification is read. Writes UART.TXT:
//
//   enable=E rewrite=R toggle=T direct=D
//
// E: IER's transmitter bit going from 0 to 1 with THR empty raises the
// interrupt; R: writing IER again with the bit already set raises it again;
// T: turning the bit off and on again raises it (the driver's restart);
// D: a byte written straight to THR with every interrupt off leaves the
// transmitter (a 'Z' the caller receives). Each is 1 or 0.
#include "platform/cpu.h"
#include "platform/dos.h"

namespace {

enum : std::uint16_t { COM1 = 0x3F8, THR = 0, IER = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5 };
enum : std::uint8_t {
    IER_TRANSMIT_EMPTY = 0x02,
    IIR_TRANSMIT_EMPTY = 0x02,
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

void put(char*& at, const char* text, bool value) {
    for (; *text != '\0'; ++text)
        *at++ = *text;
    *at++ = value ? '1' : '0';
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

    char line[64];
    char* at = line;
    put(at, "enable=", enable);
    put(at, " rewrite=", rewrite);
    put(at, " toggle=", toggle);
    put(at, " direct=", direct);
    *at++ = '\n';
    int file = text_open_write("UART.TXT");
    bool written = file >= 0 && text_write(file, line, static_cast<std::size_t>(at - line));
    return file >= 0 && text_close(file) && written ? 0 : 1;
}
