// The file store of the boot disk: the files of drive C: as the kernel
// serves them to the DOS program, kept in one area of the kernel's
// segment. The host writes it into the disk image before a run; at the
// program's end the kernel records how it ended and writes the area back,
// so the host reads the files the program left.
//
// An area of data per file, handed out from the free offset up; a file
// that outgrows its area moves to a larger one at the top. Directories
// are entries without data. Names are full paths from the root of C:, in
// capitals, with backslashes ("WC30\DISP\DOORS.BBS").
#pragma once

#include <cstdint>

#include "tests/dos/boot/disk_layout.h"

namespace file_store {

enum : std::uint16_t { ENTRIES = 24, NAME_SIZE = 48 };
enum : std::uint16_t { FREE = 0, FILE = 1, DIRECTORY = 2 };

struct entry {
    char name[NAME_SIZE];
    std::uint16_t kind;
    std::uint16_t offset;  // of the data, from the start of the store
    std::uint16_t size;
    std::uint16_t capacity;
    // Set by the host: another program has the file open, as its AH=3Dh
    // asked in AL (access and sharing bits), and keeps it open throughout.
    std::uint8_t held;
    std::uint8_t holder_mode;
};

// What the kernel does once the program has ended: let the transmitter
// send what it holds (a BBS taking the port back), or drop DTR at once (a
// BBS that hangs up straight after the door). Either way the program's
// memory is then freed as DOS frees it, here filled with INT 3, and the
// machine runs on for half a second: an interrupt that still leads into
// that memory is recorded as a crash.
enum : std::uint16_t { DRAIN_LINE = 0, HANG_UP_AT_ONCE = 1 };

// The answers a failing disk lets the program's critical-error handler
// give, as DOS tells them in AH: Fail, Retry, Ignore.
enum : std::uint16_t { FAIL_ALLOWED = 0x08, RETRY_ALLOWED = 0x10, IGNORE_ALLOWED = 0x20 };
// How the program ended, as DOS's AH=4Dh tells it in AH.
enum : std::uint16_t { ENDED_NORMALLY = 0, ENDED_BY_CTRL_C = 1, ENDED_BY_CRITICAL_ERROR = 2 };

struct header {
    char magic[8];
    std::uint16_t at_exit;           // set by the host
    std::uint16_t ended;             // set by the kernel: 1 once the program ended
    std::uint16_t exit_status;       // how it ended (high byte) and its exit code
    std::uint16_t unserved_calls;    // DOS calls the kernel does not serve
    std::uint16_t free_offset;       // where the next data area begins
    std::uint16_t crashed;           // an interrupt ran the program's memory after its end
    std::uint16_t failing_allowed;   // set by the host: opening failing_name fails the
    char failing_name[NAME_SIZE];    // drive, with these answers allowed
    char ctrl_c_at_open[NAME_SIZE];  // set by the host: Ctrl-C is typed locally as this first opens
    std::uint16_t break_at_end;      // set by the kernel: DOS's BREAK flag as the program left it
    entry entries[ENTRIES];
};

constexpr char MAGIC[8] = {'O', 'R', 'N', 'S', 'T', 'O', 'R', 'E'};
constexpr std::uint16_t DATA_START = (sizeof(header) + 15) / 16 * 16;
static_assert(sizeof(header) < STORE_SIZE, "the store's header must leave room for data");

}  // namespace file_store
