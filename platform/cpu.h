// The PC as the program sees it: I/O ports, the interrupt flag, the
// interrupt vector table and the idle instruction.
//
// Every call here is an instruction boundary: a pending, unmasked interrupt
// may be delivered (its handler run) before the call returns, provided the
// interrupt flag is set.
#pragma once

#include <cstdint>

// Reads one byte from an I/O port.
std::uint8_t inportb(std::uint16_t port);
// Writes one byte to an I/O port.
void outportb(std::uint16_t port, std::uint8_t value);

// Clears the CPU's interrupt flag (CLI). Not a nesting counter.
void disable();
// Sets the CPU's interrupt flag (STI); a pending interrupt is taken at once.
void enable();

// An interrupt routine. Saving registers, switching stacks and returning
// from the interrupt are the platform's business: the routine is plain code.
using interrupt_handler = void (*)();

// The routine installed on vector `vector` (0 to 255); null if none.
interrupt_handler getvect(int vector);
// Installs `handler` on vector `vector`.
void setvect(int vector, interrupt_handler handler);

// Idles until something happens (HLT): an interrupt is delivered, a key or
// a line byte arrives, or the timer ticks (at least every 55 ms). Busy
// waits call it on every pass so that a waiting program costs no CPU.
void wait_for_interrupt();
