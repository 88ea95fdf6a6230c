/*
 * Gathers the text page and cursor into one near buffer, then creates, writes and closes the file
 * through DOS calls.
 */
#include "tests/dos/programs/screen_dump.h"

#include <cstdint>

#include "platform/dos/dos_call.h"

enum : std::uint16_t { VIDEO_SEGMENT = 0xB800, CELLS_BYTES = 4000, BIOS_DATA = 0x40, CURSOR = 0x50 };

// Binary on purpose: the platform's text files would turn bytes 10 into CR LF.
static bool write_binary(const char* dos_name, const char* bytes, std::uint16_t count) {
    dos_registers r = {};
    r.ax = 0x3C00;
    // DOS takes the name at DS:DX; only the offset is set here, so the name must lie in the
    // segment DS holds.
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(dos_name));
    if (!dos_call(r)) return false;
    std::uint16_t handle = r.ax;
    r = {};
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = count;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(bytes));
    // A full disk is no DOS error: the call succeeds with fewer bytes in AX, hence the comparison.
    bool written = dos_call(r) && r.ax == count;
    r = {};
    r.ax = 0x3E00;
    r.bx = handle;
    return dos_call(r) && written;
}

bool dump_screen(const char* dos_name) {
    // Static, to keep 4002 bytes off the stack.
    static char page[CELLS_BYTES + 2];
    for (std::uint16_t i = 0; i < CELLS_BYTES; ++i)
        page[i] = static_cast<char>(far_read_byte(VIDEO_SEGMENT, i));
    page[CELLS_BYTES] = static_cast<char>(far_read_byte(BIOS_DATA, CURSOR));
    page[CELLS_BYTES + 1] = static_cast<char>(far_read_byte(BIOS_DATA, CURSOR + 1));
    return write_binary(dos_name, page, sizeof page);
}
