// The kernel's start: the DOS vectors, a PSP, and the program in memory
// as DOS would have loaded it.
#include <cstring>

#include "tests/dos/boot/kernel.h"

extern "C" {
void dos_entry();
void dos_end_entry();
void dos_break_default();
void dos_critical_default();
[[noreturn]] void run_program(std::uint32_t psp, std::uint32_t cs, std::uint32_t ip, std::uint32_t ss,
                              std::uint32_t sp);
}

std::uint8_t boot_drive;

namespace {

struct program_header {
    std::uint16_t signature, last_page_bytes, pages, relocations, header_paragraphs, min_extra, max_extra, ss,
        sp, checksum, ip, cs;
};

// Only what the program's own start-up relies on: an executable without
// relocations whose header is as long as the disk's layout expects.
bool read_program_header(program_header& h) {
    auto* words = reinterpret_cast<std::uint16_t*>(&h);
    for (std::uint16_t i = 0; i < sizeof h / 2; ++i)
        words[i] = far_read_word({PROGRAM_FILE_SEGMENT, static_cast<std::uint16_t>(2 * i)});
    return h.signature == 0x5A4D && h.relocations == 0 && h.header_paragraphs == PROGRAM_HEADER_PARAGRAPHS &&
           h.pages <= PROGRAM_SECTORS;
}

// The PSP: INT 20h at its start, the top of memory, the vectors DOS puts
// back at the end, and an empty command tail.
void build_psp() {
    enum : std::uint16_t { MEMORY_TOP = 0x9000 };
    for (std::uint16_t i = 0; i < 0x100; ++i)
        far_write({PSP_SEGMENT, i}, 0);
    far_write({PSP_SEGMENT, 0}, 0xCD);
    far_write({PSP_SEGMENT, 1}, 0x20);
    far_write({PSP_SEGMENT, 2}, MEMORY_TOP & 0xFF);
    far_write({PSP_SEGMENT, 3}, MEMORY_TOP >> 8);
    for (std::uint16_t i = 0; i < 12; ++i)
        far_write({PSP_SEGMENT, static_cast<std::uint16_t>(0x0A + i)},
                  far_read(far_advance(vector_address(0x22), i)));
    far_write({PSP_SEGMENT, 0x81}, 0x0D);
}

void install_vectors() {
    std::uint16_t cs;
    asm("mov %%cs, %0" : "=r"(cs));
    auto offset = [](void (*entry)()) {
        return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(entry));
    };
    write_vector(0x20, cs, offset(dos_end_entry));
    write_vector(0x21, cs, offset(dos_entry));
    write_vector(0x22, cs, offset(dos_end_entry));
    write_vector(0x23, cs, offset(dos_break_default));
    write_vector(0x24, cs, offset(dos_critical_default));
}

[[noreturn]] void refuse(const char* why) {
    console_text("\r\n[boot disk: ");
    console_text(why);
    console_text("]\r\n");
    power_off();
}

}  // namespace

extern "C" [[noreturn]] void kernel_main(std::uint32_t drive) {
    boot_drive = static_cast<std::uint8_t>(drive);
    if (std::memcmp(store().magic, file_store::MAGIC, sizeof file_store::MAGIC) != 0) refuse("no file store");
    program_header h;
    if (!read_program_header(h)) refuse("the program is not an executable this disk can start");
    install_vectors();
    build_psp();
    std::uint16_t load = PSP_SEGMENT + 0x10;
    run_program(PSP_SEGMENT, load + h.cs, h.ip, load + h.ss, h.sp);
}
