// The PC as the kernel uses it: memory outside its segment, the interrupt
// vectors, the debug console, the BIOS tick and disk, COM1's line, and the
// end of the run.
#include "tests/dos/boot/kernel.h"

// FS is free: the compiler never uses it.
std::uint8_t far_read(far_pointer at) {
    std::uint8_t value;
    asm volatile("mov %w1, %%fs\n\tmovb %%fs:(%w2), %0"
                 : "=q"(value)
                 : "r"(at.segment), "b"(at.offset)
                 : "memory");
    return value;
}

void far_write(far_pointer at, std::uint8_t value) {
    asm volatile("mov %w0, %%fs\n\tmovb %2, %%fs:(%w1)"
                 :
                 : "r"(at.segment), "b"(at.offset), "q"(value)
                 : "memory");
}

std::uint16_t far_read_word(far_pointer at) {
    return static_cast<std::uint16_t>(far_read(at) | far_read(far_advance(at, 1)) << 8);
}

far_pointer far_advance(far_pointer at, std::uint16_t bytes) {
    // Normalised so that a buffer may run past the end of its first segment.
    std::uint32_t linear = (static_cast<std::uint32_t>(at.segment) << 4) + at.offset + bytes;
    return {static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 0xF)};
}

bool interrupts_off() {
    bool were_on;
    asm volatile("pushfl\n\tpopl %%eax\n\ttestw $0x200, %%ax\n\tcli" : "=@ccnz"(were_on) : : "eax", "memory");
    return were_on;
}

void interrupts_restore(bool were_on) {
    if (were_on) asm volatile("sti" : : : "memory");
}

far_pointer vector_address(std::uint8_t vector) {
    return {0, static_cast<std::uint16_t>(vector * 4)};
}

void write_vector(std::uint8_t vector, std::uint16_t segment, std::uint16_t offset) {
    far_pointer at = vector_address(vector);
    bool were_on = interrupts_off();
    far_write(at, static_cast<std::uint8_t>(offset));
    far_write(far_advance(at, 1), static_cast<std::uint8_t>(offset >> 8));
    far_write(far_advance(at, 2), static_cast<std::uint8_t>(segment));
    far_write(far_advance(at, 3), static_cast<std::uint8_t>(segment >> 8));
    interrupts_restore(were_on);
}

std::uint16_t read_vector_word(std::uint8_t vector, std::uint16_t at) {
    return far_read_word(far_advance(vector_address(vector), at));
}

static void out_byte(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

static std::uint8_t in_byte(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

enum : std::uint16_t { DEBUG_CONSOLE = 0xE9 };

void console_put(char byte) {
    out_byte(DEBUG_CONSOLE, static_cast<std::uint8_t>(byte));
}

void console_text(const char* text) {
    for (; *text != '\0'; ++text)
        console_put(*text);
}

void console_hex(std::uint16_t value) {
    static const char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        console_put(digits[(value >> shift) & 0xF]);
}

// One read with interrupts held off: the timer interrupt may otherwise
// carry into the high word between the halves.
std::uint32_t bios_ticks() {
    std::uint32_t ticks;
    asm volatile("pushfl\n\tcli\n\tmov $0x40, %%ax\n\tmov %%ax, %%fs\n\tmovl %%fs:0x6C, %0\n\tpopfl"
                 : "=d"(ticks)
                 :
                 : "eax", "memory", "cc");
    return ticks;
}

// The BIOS keyboard buffer, as the console device reads it.
enum : std::uint16_t { BIOS_READ_KEY = 0x0000, BIOS_KEY_WAITING = 0x0100, BIOS_STORE_KEY = 0x0500 };
enum : std::uint8_t { CTRL_C = 0x03 };

bool take_ctrl_c() {
    std::uint16_t key = BIOS_KEY_WAITING;
    bool none;
    asm volatile("int $0x16" : "=@ccz"(none), "+a"(key) : : "cc");
    if (none || (key & 0xFF) != CTRL_C) return false;
    key = BIOS_READ_KEY;
    asm volatile("int $0x16" : "+a"(key) : : "cc");
    return true;
}

void type_ctrl_c() {
    enum : std::uint16_t { CTRL_C_KEY = 0x2E03 };  // the C key's scan code, then 03h
    std::uint16_t ax = BIOS_STORE_KEY;
    asm volatile("int $0x16" : "+a"(ax) : "c"(CTRL_C_KEY) : "cc");
}

enum : std::uint16_t { COM1 = 0x3F8, MCR = 4, LSR = 5 };
enum : std::uint8_t { LSR_TRANSMITTER_EMPTY = 0x40, MCR_LOOPBACK = 0x10 };
enum : std::uint32_t { DRAIN_LIMIT_TICKS = 37 };

void wait_for_line_to_drain() {
    std::uint32_t start = bios_ticks();
    while (!(in_byte(COM1 + LSR) & LSR_TRANSMITTER_EMPTY) && bios_ticks() - start < DRAIN_LIMIT_TICKS)
        asm volatile("sti\n\thlt");
}

// DTR off and the UART in loopback, where what the transmitter still
// holds never reaches the line: as a modem that hangs up on DTR would.
void hang_up() {
    out_byte(COM1 + MCR, MCR_LOOPBACK);
}

struct disk_packet {
    std::uint8_t size, zero;
    std::uint16_t sectors, offset, segment;
    std::uint32_t lba_low, lba_high;
};

// A sector a call, which every BIOS's extended write takes.
bool write_disk(std::uint8_t drive, std::uint16_t lba, std::uint16_t sectors, const void* from) {
    auto offset = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(from));
    for (std::uint16_t i = 0; i < sectors; ++i) {
        disk_packet packet = {16,
                              0,
                              1,
                              static_cast<std::uint16_t>(offset + i * DISK_SECTOR_SIZE),
                              KERNEL_SEGMENT,
                              static_cast<std::uint32_t>(lba + i),
                              0};
        std::uint16_t ax = 0x4300;
        bool failed;
        asm volatile("int $0x13" : "=@ccc"(failed), "+a"(ax) : "d"(drive), "S"(&packet) : "memory");
        if (failed) return false;
    }
    return true;
}

// QEMU ends at a write to its debug-exit device, Bochs at "Shutdown" on
// its port 8900h; each machine ignores the other's port.
enum : std::uint16_t { QEMU_DEBUG_EXIT = 0x501, BOCHS_SHUTDOWN = 0x8900 };

void power_off() {
    out_byte(QEMU_DEBUG_EXIT, 0);
    for (const char* word = "Shutdown"; *word != '\0'; ++word)
        out_byte(BOCHS_SHUTDOWN, static_cast<std::uint8_t>(*word));
    for (;;)
        asm volatile("cli\n\thlt");
}
