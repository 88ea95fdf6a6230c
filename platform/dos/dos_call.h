// The DOS call gates, interrupt vectors and far memory that the DOS
// implementation of the platform is built on, and the segments start-up
// saves.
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

// An interrupt vector as DOS reads (AH=35h) and writes (AH=25h) it. Inside
// the critical-error handler, where DOS takes no such call, the write goes
// to the vector table itself.
far_address dos_read_vector(int vector);
void dos_write_vector(int vector, far_address address);
// The far address of one of our own entries (code in this segment).
far_address dos_entry_address(void (*entry)());

// A byte or word of memory outside our data segment (BIOS data, video).
std::uint8_t far_read_byte(std::uint16_t segment, std::uint16_t offset);
std::uint16_t far_read_word(std::uint16_t segment, std::uint16_t offset);

// The BIOS tick count since midnight (the dword at 0040:006C), read in one
// step: the timer interrupt carries from its low word into its high word,
// and two reads with that carry between them would be an hour out.
std::uint32_t bios_tick_count();

// The segment of the program's PSP, saved at entry.
extern "C" std::uint16_t dos_psp_segment;
// Our data segment, stored in the code segment by start-up for the entries.
extern "C" std::uint16_t dos_data_segment;
