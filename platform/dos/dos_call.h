// What the DOS implementation of the platform shares inside itself: the
// DOS and BIOS call gates, far memory, and the state start-up leaves behind.
#pragma once

#include <cstdint>

struct dos_registers {
    std::uint16_t ax, bx, cx, dx, si, di;
};

// INT 21h with DS = ES = our data segment. True when DOS cleared the carry
// flag (success); the registers come back as DOS left them.
bool dos_call(dos_registers& registers);

struct far_address {
    std::uint16_t offset;
    std::uint16_t segment;
};

// An interrupt vector as DOS reads (AH=35h) and writes (AH=25h) it.
far_address dos_read_vector(int vector);
void dos_write_vector(int vector, far_address address);
// The far address of one of our own entries (code in this segment).
far_address dos_entry_address(void (*entry)());

// A byte or word of memory outside our data segment (BIOS data, video).
std::uint8_t far_read_byte(std::uint16_t segment, std::uint16_t offset);
std::uint16_t far_read_word(std::uint16_t segment, std::uint16_t offset);

// The segment of the program's PSP, saved at entry.
extern "C" std::uint16_t dos_psp_segment;
// Our data segment, stored in the code segment by start-up for the entries.
extern "C" std::uint16_t dos_data_segment;

// Set while our critical-error handler runs inside a failing DOS call:
// DOS then allows only its character functions, so console output must
// take that road.
extern bool dos_in_critical_error;

// The console's start-up and shutdown: raw mode on, Ctrl-C ignored; and
// both undone. The critical-error hook is undone with them.
void dos_console_start();
void dos_console_restore();
void dos_critical_error_restore();

// The code the program's critical-error handler chose for the last failed
// operation (DOS itself only learns "fail").
extern int dos_critical_error_code;

// One operation of the platform (an open, a read, a write, a close) starts:
// its first critical error reaches the program's handler, any further one
// fails quietly, and dos_critical_error_seen tells the operation to make
// no more DOS calls.
void dos_operation_begin();
extern bool dos_critical_error_seen;
