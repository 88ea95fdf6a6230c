// The DOS call gate and far memory access.
#include "platform/dos/dos_call.h"

#include "platform/dos/critical_error.h"

bool dos_call(dos_registers& r) {
    bool carry;
    asm volatile("int $0x21"
                 : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
                 :
                 : "memory", "cc");
    return !carry;
}

far_address dos_read_vector(int vector) {
    // The answer comes in ES:BX; ES must be ours again afterwards.
    std::uint16_t segment, offset;
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "mov %%es, %0\n\t"
                 "popw %%es"
                 : "=r"(segment), "=b"(offset)
                 : "a"(static_cast<std::uint16_t>(0x3500 | (vector & 0xFF))));
    return {offset, segment};
}

// With interrupts off, as the interrupt in question could arrive between
// the two words.
static void write_vector_table(int vector, far_address address) {
    const std::uint16_t slot = static_cast<std::uint16_t>((vector & 0xFF) * 4);
    asm volatile("pushfl\n\t"
                 "cli\n\t"
                 "xorw %%ax, %%ax\n\t"
                 "movw %%ax, %%fs\n\t"
                 "movw %w0, %%fs:(%w2)\n\t"
                 "movw %w1, %%fs:2(%w2)\n\t"
                 "popfl"
                 :
                 : "c"(address.offset), "d"(address.segment), "b"(slot)
                 : "eax", "memory");
}

void dos_write_vector(int vector, far_address address) {
    if (dos_in_critical_error) {
        write_vector_table(vector, address);
        return;
    }
    // The address goes in DS:DX; DS must be ours again afterwards.
    asm volatile("pushw %%ds\n\t"
                 "mov %w2, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "a"(static_cast<std::uint16_t>(0x2500 | (vector & 0xFF))), "d"(address.offset),
                   "r"(address.segment)
                 : "memory");
}

far_address dos_entry_address(void (*entry)()) {
    std::uint16_t code_segment;
    asm("mov %%cs, %0" : "=r"(code_segment));
    return {static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(entry)), code_segment};
}

// FS is ours alone: the compiler never uses it, so it can be loaded freely.
std::uint8_t far_read_byte(std::uint16_t segment, std::uint16_t offset) {
    std::uint8_t value;
    asm volatile("mov %w1, %%fs\n\t"
                 "movb %%fs:(%w2), %0"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

std::uint32_t bios_tick_count() {
    std::uint32_t ticks;
    asm volatile("pushfl\n\t"
                 "cli\n\t"
                 "movw $0x40, %%ax\n\t"
                 "movw %%ax, %%fs\n\t"
                 "movl %%fs:0x6C, %0\n\t"
                 "popfl"
                 : "=r"(ticks)
                 :
                 : "eax", "memory");
    return ticks;
}

std::uint16_t far_read_word(std::uint16_t segment, std::uint16_t offset) {
    std::uint16_t value;
    asm volatile("mov %w1, %%fs\n\t"
                 "movw %%fs:(%w2), %0"
                 : "=r"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}
