// The boot disk's kernel: just enough of DOS to start one program from
// the file store and serve the DOS calls it makes.
#pragma once

#include <cstdint>

#include "tests/dos/boot/file_store.h"

// ---- the machine (machine.cpp) -------------------------------------------

struct far_pointer {
    std::uint16_t segment;
    std::uint16_t offset;
};

std::uint8_t far_read(far_pointer at);
std::uint16_t far_read_word(far_pointer at);
void far_write(far_pointer at, std::uint8_t value);
far_pointer far_advance(far_pointer at, std::uint16_t bytes);

// The interrupt vector table.
far_pointer vector_address(std::uint8_t vector);
void write_vector(std::uint8_t vector, std::uint16_t segment, std::uint16_t offset);
std::uint16_t read_vector_word(std::uint8_t vector, std::uint16_t at);

// Interrupts off; the answer says whether they were on, for the restore.
bool interrupts_off();
void interrupts_restore(bool were_on);

// The local screen: the debug console port of the emulators, which keeps
// everything the program wrote for a failure report.
void console_put(char byte);
void console_text(const char* text);
void console_hex(std::uint16_t value);

std::uint32_t bios_ticks();
// The local keyboard: a Ctrl-C waiting first in the BIOS buffer is taken
// out of it (and only then); a Ctrl-C typed into it.
bool take_ctrl_c();
void type_ctrl_c();
// Waits until COM1 has sent its last bit, for at most about two seconds.
void wait_for_line_to_drain();
// DTR off, and the caller hears nothing more.
void hang_up();
bool write_disk(std::uint8_t drive, std::uint16_t lba, std::uint16_t sectors, const void* from);
[[noreturn]] void power_off();

// ---- the file store (store.cpp) --------------------------------------------

file_store::header& store();
// The entry of a name in the store's form (see file_store.h), or null.
file_store::entry* find_entry(const char* name);
bool directory_of_exists(const char* name);
file_store::entry* create_entry(const char* name, std::uint16_t kind);
void remove_entry(file_store::entry& entry);
// Bytes moved; a write moves none when the store has no room for it.
std::uint16_t read_file(const file_store::entry& file, std::uint16_t position, far_pointer to,
                        std::uint16_t count);
std::uint16_t write_file(file_store::entry& file, std::uint16_t position, far_pointer from,
                         std::uint16_t count);
void truncate_file(file_store::entry& file, std::uint16_t size);

// ---- the start (start.cpp) and DOS (dos_services.cpp) ------------------------

// The drive the BIOS booted from, where the store goes back at the end.
extern std::uint8_t boot_drive;

// DOS's BREAK flag (AH=33h); on as the BBS leaves it when the program starts.
extern std::uint8_t break_flag;

// The errors DOS gives INT 24h in DI.
enum : std::uint16_t { CRITICAL_DRIVE_NOT_READY = 0x02, CRITICAL_SHARING_VIOLATION = 0x0D };
// A critical error: the program's critical-error handler is asked, with
// `allowed` its answers (file_store::FAIL_ALLOWED, ...), and DOS's answer
// carried out. Returns when the call is to fail; a terminate ends the
// program.
void raise_critical_error(std::uint16_t allowed, std::uint16_t error);
// The program's end, with its status as AH=4Dh tells it: the line left to
// drain or cut, the program's memory freed, the store written back, the
// machine off.
[[noreturn]] void end_program(std::uint16_t status);

// The caller's registers as INT 21h found them, and the carry to return.
struct caller_registers {
    std::uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
    std::uint16_t ds, es;
};
extern "C" caller_registers dos_caller;
extern "C" std::uint8_t dos_carry;
