// COM1's UART as the DOS test programs address it: its base port and the
// offsets of its registers.
#pragma once

#include <cstdint>

enum : std::uint16_t {
    COM1 = 0x3F8,
    RBR = 0,
    THR = 0,
    IER = 1,
    IIR = 2,
    FCR = 2,
    LCR = 3,
    MCR = 4,
    LSR = 5,
    MSR = 6
};
