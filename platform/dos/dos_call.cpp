// The DOS call gate and far memory access.
#include "platform/dos/dos_call.h"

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

void dos_write_vector(int vector, far_address address) {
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

std::uint16_t far_read_word(std::uint16_t segment, std::uint16_t offset) {
    std::uint16_t value;
    asm volatile("mov %w1, %%fs\n\t"
                 "movw %%fs:(%w2), %0"
                 : "=r"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}
