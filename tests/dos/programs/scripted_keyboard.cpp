// The keyboard of ORNKEYS.EXE, the program built for the DOSBox tests of
// the local console: keys come from the file KEYS.IN in the current
// folder instead of the BIOS, one byte per key (an extended key is its 0
// and its scan code). Each key is handed out only once the program has
// sat waiting for input for a few timer ticks, and just before that the
// screen it is waiting on is written to SCREENnn.BIN (nn counting from
// 00), so that the test sees every screen the program showed. When the
// script is used up, no key ever comes again.
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos/dos_call.h"
#include "tests/dos/programs/screen_dump.h"

enum { SCRIPT_SIZE = 256, IDLE_TICKS = 3 };

static unsigned char script[SCRIPT_SIZE];
static int script_length = -1;  // not read yet
static int next_key;
static int released_keys;
static int screens_written;
static bool waiting;
static std::uint16_t waiting_since;

static std::uint16_t bios_ticks() {
    return static_cast<std::uint16_t>(bios_tick_count());
}

static void read_script() {
    script_length = 0;
    dos_registers r = {};
    r.ax = 0x3D00;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>("KEYS.IN"));
    if (!dos_call(r)) return;
    std::uint16_t handle = r.ax;
    r = {};
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = SCRIPT_SIZE;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(script));
    if (dos_call(r)) script_length = r.ax;
    r = {};
    r.ax = 0x3E00;
    r.bx = handle;
    dos_call(r);
}

static void dump_waiting_screen() {
    char name[] = "SCREEN00.BIN";
    int screen = screens_written < 99 ? screens_written++ : 99;
    name[6] = static_cast<char>('0' + screen / 10);
    name[7] = static_cast<char>('0' + screen % 10);
    dump_screen(name);
}

static void release_key() {
    // An extended key is released whole, its scan code with its 0.
    int count = script[released_keys] == 0 && released_keys + 1 < script_length ? 2 : 1;
    released_keys += count;
}

bool key_waiting() {
    if (script_length < 0) read_script();
    if (next_key < released_keys) return true;
    if (released_keys >= script_length) return false;
    if (!waiting) {
        waiting = true;
        waiting_since = bios_ticks();
        return false;
    }
    if (static_cast<std::uint16_t>(bios_ticks() - waiting_since) < IDLE_TICKS) return false;
    dump_waiting_screen();
    release_key();
    waiting = false;
    return true;
}

unsigned char read_key() {
    while (!key_waiting())
        wait_for_interrupt();
    waiting = false;
    return script[next_key++];
}
