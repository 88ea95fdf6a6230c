// The local screen and the error stream, through DOS handles 1 and 2 (the
// console device interprets ANSI), and the console's raw mode.
#include "platform/console.h"

#include "platform/dos/console_mode.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"

// ---- output ---------------------------------------------------------------

// Inside a critical error DOS allows only its character functions. AH=06h
// writes without looking for Ctrl-C; it takes 0FFh as a read, so that one
// byte goes through AH=02h.
static void write_through_character_functions(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        dos_registers r = {};
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        r.ax = byte == 0xFF ? 0x0200 : 0x0600;
        r.dx = byte;
        dos_call(r);
    }
}

static void write_handle(std::uint16_t handle, const char* bytes, std::size_t count) {
    while (count > 0) {
        dos_registers r = {};
        r.ax = 0x4000;
        r.bx = handle;
        r.cx = static_cast<std::uint16_t>(count > 0x8000 ? 0x8000 : count);
        r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(bytes));
        if (!dos_call(r) || r.ax == 0) return;
        bytes += r.ax;
        count -= r.ax;
    }
}

void console_write(const char* bytes, std::size_t count) {
    if (dos_in_critical_error)
        write_through_character_functions(bytes, count);
    else
        write_handle(1, bytes, count);
}

void error_write(const char* bytes, std::size_t count) {
    if (dos_in_critical_error)
        write_through_character_functions(bytes, count);
    else
        write_handle(2, bytes, count);
}

// The text mode the program runs in is the PC's 80 x 25.
bool screen_fits() {
    return true;
}

// ---- start-up and shutdown ----------------------------------------------

// The console device in raw mode, so that DOS does not act on Ctrl-C,
// Ctrl-S or Ctrl-P in the keyboard buffer while we write: to the editor
// they are keys. The device word comes from and goes back to IOCTL 00h/01h.
enum : std::uint16_t { DEVICE_IS_CHARACTER = 0x80, DEVICE_RAW = 0x20 };

static std::uint16_t saved_device_word;
static bool device_word_saved;

static bool read_device_word(std::uint16_t& word) {
    dos_registers r = {};
    r.ax = 0x4400;
    r.bx = 1;
    if (!dos_call(r)) return false;
    word = r.dx;
    return true;
}

static void write_device_word(std::uint16_t word) {
    dos_registers r = {};
    r.ax = 0x4401;
    r.bx = 1;
    r.dx = word & 0xFF;
    dos_call(r);
}

// BREAK (INT 21h AH=33h): while it is on, DOS looks for Ctrl-C in nearly
// every call, the time of day included, and echoes "^C" and a line end
// over the screen before it asks INT 23h. The session runs with it off;
// the BBS's setting goes back at the end.
static std::uint8_t saved_break_flag;
static bool break_flag_saved;

static std::uint8_t read_break_flag() {
    dos_registers r = {};
    r.ax = 0x3300;
    dos_call(r);
    return static_cast<std::uint8_t>(r.dx & 0xFF);
}

static void write_break_flag(std::uint8_t on) {
    dos_registers r = {};
    r.ax = 0x3301;
    r.dx = on;
    dos_call(r);
}

extern "C" void dos_break_entry();
enum { BREAK_VECTOR = 0x23 };
static far_address saved_break_vector;
static bool break_vector_saved;

void dos_console_start() {
    std::uint16_t word;
    if (read_device_word(word) && (word & DEVICE_IS_CHARACTER)) {
        saved_device_word = word;
        device_word_saved = true;
        write_device_word(word | DEVICE_RAW);
    }
    saved_break_flag = read_break_flag();
    break_flag_saved = true;
    write_break_flag(0);
    saved_break_vector = dos_read_vector(BREAK_VECTOR);
    break_vector_saved = true;
    dos_write_vector(BREAK_VECTOR, dos_entry_address(dos_break_entry));
}

// Each part once, and inside the critical-error handler only what DOS
// allows there: AH=33h is, the device's IOCTL is not (the console then
// stays raw; DOS gives back the INT 23h vector itself when it ends us).
void dos_console_restore() {
    if (device_word_saved && !dos_in_critical_error) {
        write_device_word(saved_device_word);
        device_word_saved = false;
    }
    if (break_flag_saved) write_break_flag(saved_break_flag);
    break_flag_saved = false;
    if (break_vector_saved) dos_write_vector(BREAK_VECTOR, saved_break_vector);
    break_vector_saved = false;
}
