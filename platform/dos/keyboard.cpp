// The local keyboard, through the BIOS.
#include "platform/console.h"

#include "platform/cpu.h"

// The scan code of an extended key, handed out by the read after its 0.
static int pending_scan_code = -1;

// The enhanced keyboard services (AH=10h/11h) also report the grey cursor
// keys, as AL = E0h; the program takes every extended key as 0 + scan code.
static bool bios_key_waiting() {
    // With a key waiting, the BIOS leaves that key in AX.
    std::uint16_t ax = 0x1100;
    bool none;
    asm volatile("int $0x16" : "=@ccz"(none), "+a"(ax) : : "cc");
    return !none;
}

static std::uint16_t bios_read_key() {
    std::uint16_t key = 0x1000;
    asm volatile("int $0x16" : "+a"(key) : : "cc");
    return key;
}

bool key_waiting() {
    return pending_scan_code >= 0 || bios_key_waiting();
}

unsigned char read_key() {
    if (pending_scan_code >= 0) {
        unsigned char scan_code = static_cast<unsigned char>(pending_scan_code);
        pending_scan_code = -1;
        return scan_code;
    }
    while (!bios_key_waiting())
        wait_for_interrupt();
    std::uint16_t key = bios_read_key();
    unsigned char ascii = key & 0xFF;
    unsigned char scan_code = key >> 8;
    bool extended = ascii == 0 || (ascii == 0xE0 && scan_code != 0);
    if (!extended) return ascii;
    pending_scan_code = scan_code;
    return 0;
}
