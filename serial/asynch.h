// ASYNCH: an interrupt-driven driver for one 8250-family UART on COM1-COM4,
// with a 2048-byte receive ring and a 1024-byte transmit ring. The line
// format is fixed at 8 data bits, no parity, 1 stop bit; no flow control.
// The driver reports no errors and prints nothing.
//
// The port's state lives in the one record _ainfo: every Asynch object is a
// handle on the same single port. The interrupt routine writes inhead and
// outhead, the program writes intail and outtail. Four values of the
// driver's own live beside it in asynch.cpp: the divisor the line is
// believed to run at (line_divisor) and whether a wait for the transmitter
// gave up (transmitter_stalled), both for the transmit watchdog; whether
// the transmitter went idle and the next byte must start it
// (transmitter_idle), and whether THR-empty is enabled yet
// (transmit_interrupt_on); whether reception is held off and RTS down for
// a full ring (receive_held, rts_lowered); and whether carrier was seen
// since asynchInit (carrier_was_up).
#pragma once

#include <cstdint>

#include "platform/cpu.h"

enum { ASYNCH_IN_SIZE = 2048, ASYNCH_OUT_SIZE = 1024 };

struct _asynch_info {
    std::uint8_t port;              // COM number (1 to 4) of the selected port
    volatile std::int16_t inhead;   // receive ring: slot the interrupt routine fills next
    volatile std::int16_t intail;   // receive ring: next byte to be taken
    volatile std::int16_t outhead;  // transmit ring: next byte the interrupt routine sends
    volatile std::int16_t outtail;  // transmit ring: slot the program fills next
    char inbuf[ASYNCH_IN_SIZE];
    char outbuf[ASYNCH_OUT_SIZE];
    std::int16_t base;      // I/O base address of the UART
    std::int16_t irq;       // IRQ line (3 or 4); vector irq + 8
    std::int16_t flow;      // set to 0 by asynchInit; nothing consults it
    std::uint16_t baud;     // rate from the constructor, then the divisor programmed
    std::int16_t nohangup;  // while non-zero, dropDtr does nothing
};

extern _asynch_info _ainfo;
// The routine that owned the port's vector before asynchInit.
extern interrupt_handler OldVect;

// The interrupt service routine, installed on vector irq + 8. Serves every
// pending cause of the UART, then acknowledges the interrupt controller once.
// Nothing received is lost: while the receive ring holds 2047 unread bytes
// the routine stops taking them (received-data interrupts off), so the
// next byte waits in the UART and the rest on the line, until inCh makes
// room. It also stops after 64 bytes in one entry, so that a line faster
// than the program cannot keep the program from running; RTS drops at
// three quarters full and rises again at one quarter.
void asynch_irq();

class Asynch {
public:
    // Select the port table row for `port` (1 to 4; anything else is COM2)
    // and record the rate (2400 for the first form). No hardware is touched.
    explicit Asynch(unsigned char port);
    Asynch(unsigned char port, unsigned baud);

    // The same selection, leaving baud alone. Must precede asynchInit.
    void setPort(unsigned char port);
    // Empties both rings, installs asynch_irq, programs 8N1, turns any FIFO
    // off, unmasks the IRQ, enables received-data interrupts and raises RTS
    // and OUT2 (DTR stays as the host left it). Called once.
    void asynchInit();
    // For 50 to 57600 bit/s: programs the divisor latch with 115200 / rate
    // and stores the divisor in baud. Any other rate changes nothing.
    void setBaud(unsigned rate);
    // Lets the transmit ring drain and the UART send its last frames
    // (LSR TEMT, waited for at most four frame times at the programmed
    // speed), masks the IRQ (and IRQ 4), turns the FIFO off, leaves only
    // DTR on and gives the old vector back. Called once, after asynchInit;
    // on a driver not in service (never set up, or reset already) it
    // touches nothing.
    //
    // The drain gives up when the ring has not moved for about twice the
    // time a full ring takes at the line speed, plus a second: a port whose
    // interrupt never arrives cannot keep the program from ending.
    void asynchReset();

    // The number of unread received bytes; 0 when the ring is empty.
    int inCount();
    // The next received byte, removed from the ring; 0 when the ring is
    // empty (as is a received NUL: only inCount tells them apart). Never
    // waits. Takes reception up again, and raises RTS, once there is room.
    char inCh();
    // As inCh, storing the byte in `ch`.
    Asynch& operator>>(char& ch);

    // Queues one byte; 0 is ignored and touches nothing. An idle
    // transmitter gets the byte in THR at once, and the THR-empty
    // interrupt (enabled with the first byte) sends the rest. Waits while
    // the ring is full. The wait gives up, dropping this byte, when the ring has
    // not moved for the bound asynchReset uses; once it has given up, later
    // waits give up at once until the interrupt routine sends again.
    Asynch& operator<<(char ch);
    // Queues a NUL-terminated string, a carriage return before every line feed.
    Asynch& operator<<(const char* str);
    void outCh(char ch);
    void outStr(const char* str);
    // The number of bytes queued and not yet handed to the UART.
    int outCount();

    // Discard everything in the receive / transmit ring.
    void flushInBuf();
    void flushOutBuf();

    // True when the caller has hung up: carrier detect, seen on at some
    // call since asynchInit, is off now. Never waits. A line whose carrier
    // never came up (a cable without carrier detect) is never lost.
    bool carrierLost();
    // Carrier detect of COM port: 1 when on at once; otherwise, after 500 ms,
    // 0x80 when it came up meanwhile and 0 when not.
    int dtr();
    // Lowers DTR at once (clears MCR bit 0), whatever nohangup says.
    void setDtr();
    // Unless nohangup is set: lowers DTR on COM port and waits 500 ms.
    void dropDtr();
};
