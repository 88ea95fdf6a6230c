// The ends of a program: DOS's answer to a failing disk (the program's
// critical-error handler decides), and the end itself, after which the
// machine must survive whatever interrupt comes next.
#include "tests/dos/boot/kernel.h"

extern "C" void dos_crash_entry();

namespace {

enum : std::uint8_t { ANSWER_IGNORE = 0, ANSWER_RETRY = 1, ANSWER_TERMINATE = 2, ANSWER_FAIL = 3 };
enum : std::uint16_t { DRIVE_C = 2, AREA_DATA = 0x06, RETRIES = 3 };
enum : std::uint32_t { PROGRAM_MEMORY_START = PSP_SEGMENT * 16UL, PROGRAM_MEMORY_END = 0x40000 };
enum : std::uint32_t { LINGER_TICKS = 9 };

// The device header BP:SI points at: the end of the chain, then
// attributes 0, a block device (the disk).
const std::uint8_t device_header[18] = {0xFF, 0xFF, 0xFF, 0xFF};

// INT 24h as DOS calls it: AH what failed and the answers allowed, AL the
// drive, DI the error, BP:SI the device header. The handler answers in AL.
std::uint8_t ask_critical_error_handler(std::uint16_t allowed, std::uint16_t error) {
    std::uint16_t ax = static_cast<std::uint16_t>((allowed | AREA_DATA) << 8 | DRIVE_C);
    std::uint16_t header_segment;
    asm("mov %%ds, %0" : "=r"(header_segment));
    asm volatile("pushl %%ebp\n\tmov %w1, %%bp\n\tint $0x24\n\tpopl %%ebp"
                 : "+a"(ax)
                 : "r"(header_segment), "D"(error), "S"(device_header)
                 : "memory", "cc");
    return static_cast<std::uint8_t>(ax);
}

// DOS takes an Ignore or a Retry it does not allow as Fail, and a Fail it
// does not allow as terminate.
std::uint8_t allowed_answer(std::uint8_t answer, std::uint16_t allowed) {
    if (answer == ANSWER_IGNORE && !(allowed & file_store::IGNORE_ALLOWED)) answer = ANSWER_FAIL;
    if (answer == ANSWER_RETRY && !(allowed & file_store::RETRY_ALLOWED)) answer = ANSWER_FAIL;
    if (answer == ANSWER_FAIL && !(allowed & file_store::FAIL_ALLOWED)) answer = ANSWER_TERMINATE;
    return answer;
}

void put_back_vector_from_psp(std::uint8_t vector, std::uint16_t at) {
    write_vector(vector, far_read_word({PSP_SEGMENT, static_cast<std::uint16_t>(at + 2)}),
                 far_read_word({PSP_SEGMENT, at}));
}

// DOS's part of the end: INT 22h, 23h and 24h back from the PSP, the
// memory free for the next program. Every other vector stays as the
// program left it.
void free_program() {
    put_back_vector_from_psp(0x22, 0x0A);
    put_back_vector_from_psp(0x23, 0x0E);
    put_back_vector_from_psp(0x24, 0x12);
    std::uint16_t segment;
    asm("mov %%cs, %0" : "=r"(segment));
    write_vector(3, segment, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(dos_crash_entry)));
    enum : std::uint8_t { INT3 = 0xCC };
    for (std::uint32_t linear = PROGRAM_MEMORY_START; linear < PROGRAM_MEMORY_END; ++linear)
        far_write({static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 0xF)}, INT3);
}

[[noreturn]] void write_back_and_power_off() {
    if (!write_disk(boot_drive, STORE_LBA, STORE_SECTORS, &store()))
        console_text("\r\n[boot disk: write error]\r\n");
    power_off();
}

}  // namespace

// The error stays: retries fail again, and after the last the call fails
// as far as DOS allows. An Ignore fails the call too, since an ignored
// open has no file to give.
void raise_critical_error(std::uint16_t allowed, std::uint16_t error) {
    std::uint8_t answer = ANSWER_RETRY;
    for (std::uint16_t tries = 0; tries < RETRIES && answer == ANSWER_RETRY; ++tries)
        answer = allowed_answer(ask_critical_error_handler(allowed, error), allowed);
    if (answer == ANSWER_RETRY) answer = allowed_answer(ANSWER_FAIL, allowed);
    if (answer == ANSWER_TERMINATE) end_program(file_store::ENDED_BY_CRITICAL_ERROR << 8);
}

void end_program(std::uint16_t status) {
    file_store::header& s = store();
    s.ended = 1;
    s.exit_status = status;
    s.break_at_end = break_flag;
    if (s.at_exit == file_store::HANG_UP_AT_ONCE)
        hang_up();
    else
        wait_for_line_to_drain();
    free_program();
    std::uint32_t start = bios_ticks();
    while (bios_ticks() - start < LINGER_TICKS)
        asm volatile("sti\n\thlt");
    write_back_and_power_off();
}

// INT 23h as DOS leaves it for a program that installs none: Ctrl-C ends
// the program.
extern "C" [[noreturn]] void ended_by_ctrl_c() {
    end_program(file_store::ENDED_BY_CTRL_C << 8);
}

// An interrupt ran the freed memory: on a PC that is a crash.
extern "C" [[noreturn]] void machine_crashed() {
    store().crashed = 1;
    console_text("\r\n[boot disk: an interrupt ran the freed memory of the program]\r\n");
    write_back_and_power_off();
}
