// ASYNCH: an interrupt-driven driver for one 8250-family UART on COM1-COM4,
// with a 2048-byte receive ring and a 1024-byte transmit ring. The line
// format is fixed at 8 data bits, no parity, 1 stop bit; no flow control.
//
// All state lives in the one record _ainfo: every Asynch object is a handle
// on the same single port.
#pragma once

#include <cstdint>

#include "platform/cpu.h"

enum { ASYNCH_IN_SIZE = 2048, ASYNCH_OUT_SIZE = 1024 };

struct _asynch_info {
    std::uint8_t port;      // COM number (1 to 4) of the selected port
    std::int16_t inhead;    // receive ring: slot the interrupt routine fills next
    std::int16_t intail;    // receive ring: next byte to be taken
    std::int16_t outhead;   // transmit ring: next byte the interrupt routine sends
    std::int16_t outtail;   // transmit ring: slot the program fills next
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

// The interrupt service routine, installed on vector irq + 8.
void asynch_irq();

class Asynch {
public:
    explicit Asynch(unsigned char port);
    Asynch(unsigned char port, unsigned baud);

    void setPort(unsigned char port);
    void asynchInit();
    void setBaud(unsigned rate);
    void asynchReset();

    int inCount();
    char inCh();
    Asynch& operator>>(char& ch);

    Asynch& operator<<(char ch);
    Asynch& operator<<(const char* str);
    void outCh(char ch);
    void outStr(const char* str);
    int outCount();

    void flushInBuf();
    void flushOutBuf();

    int dtr();
    void setDtr();
    void dropDtr();
};
