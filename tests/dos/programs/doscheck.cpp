// DOSCHECK.EXE: exercises every service of the DOS platform under DOSBox
// and writes what it found to RESULT.TXT, one "ok NAME" or "FAIL NAME ..."
// line per check. The host side of the test (test_dos) prepares the
// mounted folder, answers on the serial line and reads the verdicts.
//
//   DOSCHECK          all checks; COM1 must be wired to the test's listener
//   DOSCHECK DIAL     raises DTR on COM1, as a BBS leaves the caller's line,
//                     and waits until the caller's first byte shows that
//                     DOSBox has connected the line (that byte is taken)
//   DOSCHECK PORT F   writes file F: COM1's modem control, interrupt enable
//                     and line control registers, the interrupt mask and
//                     COM1's vector, once the transmitter has sent its last
//                     byte (DOSBox drops what is still in the UART at exit),
//                     and BREAK and the divide-error vector as it found them
//   DOSCHECK SCREEN F writes file F: the local screen (see screen_dump.h)
//   DOSCHECK READONLY tries a save onto D:\RO.TXT, which must be refused
//   DOSCHECK ANSWER   raises DTR on COM1, where DOSBox's soft modem is,
//                     answers the first RING and waits for carrier, then
//                     takes what the modem says until it is quiet
//   DOSCHECK BREAK    turns BREAK on and leaves it so, as a BBS may
//   DOSCHECK ANSWERS F puts the driver in service on COM1 as the door does,
//                     then enters the critical-error handler with each set
//                     of allowed answers, the last allowing neither Fail
//                     nor Ignore: the door's end must then run first
//                     (on DOS 3.0, which does not say, every answer is Fail).
//                     Writes RESULT.TXT, then the port state to file F
//   DOSCHECK DIVIDE   the driver in service as in ANSWERS, then a divide
//                     by zero: the door's end must run before DOS's
//   DOSCHECK CUT F    saves "old text" to file F, then "new text", and ends
//                     in the middle of that save, as a power cut would
//   DOSCHECK OPEN F   opens file F for reading and closes it: a run's first
//                     file call, as the door's reading of its drop file
#include <cstring>

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos/console_mode.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/files.h"
#include "platform/dos/termination.h"
#include "platform/launch.h"
#include "platform/log.h"
#include "platform/os_services.h"
#include "serial/asynch.h"
#include "tests/dos/programs/com1_registers.h"
#include "tests/dos/programs/screen_dump.h"

// ---- reporting ------------------------------------------------------------

static char report[4096];
static std::size_t report_length;

static void note(const char* text) {
    std::size_t length = std::strlen(text);
    if (report_length + length < sizeof report) {
        std::memcpy(report + report_length, text, length);
        report_length += length;
    }
}

static void note_hex(unsigned value) {
    char digits[9];
    for (int i = 7; i >= 0; --i, value >>= 4)
        digits[i] = "0123456789ABCDEF"[value & 0xF];
    digits[8] = '\0';
    note(digits);
}

static bool all_passed = true;

static void verdict(const char* name, bool passed, const char* detail = "", unsigned value = 0) {
    note(passed ? "ok " : "FAIL ");
    note(name);
    if (!passed) {
        all_passed = false;
        note(" ");
        note(detail);
        note(" ");
        note_hex(value);
    }
    note("\n");
}

static void write_file(const char* name, const char* bytes, std::size_t count) {
    int handle = text_open_write(name);
    text_write(handle, bytes, count);
    text_close(handle);
}

// ---- helpers --------------------------------------------------------------

static std::uint16_t bios_ticks() {
    return static_cast<std::uint16_t>(bios_tick_count());
}

static bool stuff_key(std::uint8_t ascii, std::uint8_t scan_code) {
    std::uint16_t ax = 0x0500;
    std::uint16_t cx = static_cast<std::uint16_t>(scan_code << 8 | ascii);
    asm volatile("int $0x16" : "+a"(ax) : "c"(cx) : "cc");
    return (ax & 0xFF) == 0;
}

static bool same_address(far_address a, far_address b) {
    return a.offset == b.offset && a.segment == b.segment;
}

// ---- the local screen ------------------------------------------------------

static std::uint16_t screen_cell(int row, int col) {
    return far_read_word(0xB800, static_cast<std::uint16_t>(((row - 1) * 80 + col - 1) * 2));
}

static void check_screen() {
    static const char text[] = "\x1b[2J\x1b[5;10H\x1b[1;31mSEAM\x1b[0m";
    console_write(text, sizeof text - 1);
    bool placed = (screen_cell(5, 10) & 0xFF) == 'S' && (screen_cell(5, 13) & 0xFF) == 'M';
    verdict("screen_text", placed, "cell", screen_cell(5, 10));
    verdict("screen_colour", (screen_cell(5, 10) >> 8) == 0x0C, "attribute", screen_cell(5, 10));
}

// ---- the keyboard ------------------------------------------------------------

static void check_keyboard() {
    while (key_waiting())
        read_key();
    bool stuffed = stuff_key('a', 0x1E) && stuff_key(0, 0x48) && stuff_key(0xE0, 0x50);
    verdict("keyboard_stuffed", stuffed);
    static const unsigned char expected[] = {'a', 0, 72, 0, 80};
    bool same = true;
    for (unsigned char want : expected)
        same = same && key_waiting() && read_key() == want;
    verdict("keyboard_keys", same);
    verdict("keyboard_empty", !key_waiting());
}

// ---- time ------------------------------------------------------------------------

static int ready_asks;

static bool ready_on_third_ask() {
    return ++ready_asks >= 3;
}

static bool never_ready() {
    return false;
}

static void check_time() {
    time_of_day t = get_time_of_day();
    bool in_range = t.hours >= 0 && t.hours < 24 && t.minutes >= 0 && t.minutes < 60 && t.seconds >= 0 &&
                    t.seconds < 60 && t.hundredths >= 0 && t.hundredths < 100;
    verdict("time_of_day", in_range, "hours", static_cast<unsigned>(t.hours));

    // Both clocks are the emulated PC's own, so this holds however busy the host is.
    std::uint16_t start = bios_ticks();
    delay(550);
    std::uint16_t ticks = static_cast<std::uint16_t>(bios_ticks() - start);
    verdict("delay_550ms", ticks >= 9 && ticks <= 12, "ticks", ticks);
    start = bios_ticks();
    delay(0);
    verdict("delay_0", static_cast<std::uint16_t>(bios_ticks() - start) <= 1);

    start = bios_ticks();
    bool came = delay_us_until(ready_on_third_ask, 550000);
    ticks = static_cast<std::uint16_t>(bios_ticks() - start);
    verdict("delay_until_ready", came && ticks <= 1, "ticks", ticks);
    start = bios_ticks();
    came = delay_us_until(never_ready, 550000);
    ticks = static_cast<std::uint16_t>(bios_ticks() - start);
    verdict("delay_until_never_ready", !came && ticks >= 9 && ticks <= 12, "ticks", ticks);
}

// ---- files -----------------------------------------------------------------------

static void check_text_reading() {
    // READ.TXT holds "x\r\ny\r\n" then Ctrl-Z then more bytes.
    int handle = text_open_read("c:\\check\\read.txt");
    int bytes[6];
    for (int& byte : bytes)
        byte = text_read_byte(handle);
    bool right = bytes[0] == 'x' && bytes[1] == '\n' && bytes[2] == 'y' && bytes[3] == '\n' &&
                 bytes[4] == -1 && bytes[5] == -1;
    verdict("file_read_text_mode", handle >= 0 && right, "byte2", static_cast<unsigned>(bytes[2]));
    verdict("file_read_close", text_close(handle));
}

static void check_text_writing() {
    int handle = text_open_write("C:\\CHECK\\NEW.TXT");
    bool written = text_write(handle, "one\ntwo\n", 8);
    // More than one buffer's worth in a single call.
    char long_text[1300];
    for (std::size_t i = 0; i < sizeof long_text; ++i)
        long_text[i] = i % 50 == 49 ? '\n' : static_cast<char>('a' + i % 26);
    written = written && text_write(handle, long_text, sizeof long_text);
    verdict("file_write", handle >= 0 && written);
    verdict("file_write_close", text_close(handle));

    handle = text_open_write("C:\\CHECK\\KEEP.TXT");
    verdict("file_replace", text_write(handle, "replaced\n", 9) && text_close(handle));
}

// A save over a file changes its stamp; a missing file has none. The log
// call is there and harmless (DOS keeps no log).
static void check_file_stamp() {
    write_file("C:\\CHECK\\STAMP.TXT", "stamp\n", 6);
    file_stamp before = {};
    bool stamped = text_file_stamp("c:\\check\\stamp.txt", before);
    verdict("file_stamp_size", stamped && before.size == 7, "size", static_cast<unsigned>(before.size));
    write_file("C:\\CHECK\\STAMP.TXT", "stamped again\n", 14);
    file_stamp after = {};
    verdict("file_stamp_changes", text_file_stamp("C:\\CHECK\\STAMP.TXT", after) && after.size == 15 &&
                                      std::memcmp(&before, &after, sizeof before) != 0);
    file_stamp none = {};
    verdict("file_stamp_missing", !text_file_stamp("C:\\CHECK\\NONE.TXT", none));
    log_line("a session event");
    verdict("log_line", port_wiring(1) != nullptr);
}

static void check_failed_save() {
    // OLD.TXT must survive a save whose writes fail. The first file we
    // open gets DOS handle 5; closing it behind the platform's back makes
    // every later write fail, as a full disk would.
    int handle = text_open_write("C:\\CHECK\\OLD.TXT");
    bool first = text_write(handle, "partial\n", 8);
    dos_registers r = {};
    r.ax = 0x3E00;
    r.bx = 5;
    dos_call(r);
    bool later = text_write(handle, "more\n", 5);
    bool closed = text_close(handle);
    verdict("failed_save", handle >= 0 && first && !later && !closed);
}

// A whole save onto `name`: open, write, close.
static bool save(const char* name) {
    int handle = text_open_write(name);
    bool written = text_write(handle, "text\n", 5);
    return text_close(handle) && written;
}

static void check_refused_names() {
    // A directory stays where it was, contents and all; a pattern names
    // no file, and must not become one.
    verdict("save_onto_directory", !save("C:\\CHECK\\SUB"));
    verdict("save_onto_wildcard", !save("C:\\CHECK\\*.TXT"));
    verdict("save_onto_device", !save("C:\\CHECK\\NUL") && !save("PRN"));
    verdict("open_wildcard", text_open_read("C:\\CHECK\\*.TXT") == -1);
    verdict("open_missing", text_open_read("C:\\CHECK\\NOPE.TXT") == -1);
    verdict("open_device", text_open_read("CON") == -1);
    verdict("open_no_directory", text_open_write("C:\\NODIR\\X.TXT") == -1);
    verdict("open_no_drive", text_open_read("Q:\\X.TXT") == -1);
}

// ---- the critical-error hook ---------------------------------------------------------

static int seen_errval, seen_ax, seen_bp, seen_si;

static int record_critical_error(int errval, int ax, int bp, int si) {
    seen_errval = errval;
    seen_ax = ax;
    seen_bp = bp;
    seen_si = si;
    console_write("\x1b[7;1HCRIT", 10);
    return 2;
}

// Enters INT 24h as DOS does: error code in DI, status in AX (its AH says
// which answers the call allows: Fail, Retry, Ignore), header at BP:SI.
// The answer comes back in AL.
enum : std::uint16_t {
    FAIL_AND_RETRY_ALLOWED = 0x1A02,
    FAIL_ALLOWED = 0x0802,
    IGNORE_ALLOWED = 0x2002,
    ALL_ALLOWED = 0x3802,
    RETRY_ALLOWED = 0x1002,
};
enum : std::uint8_t { ANSWER_IGNORE = 0, ANSWER_TERMINATE = 2, ANSWER_FAIL = 3 };

static std::uint16_t enter_critical_error(std::uint16_t ax = FAIL_AND_RETRY_ALLOWED) {
    asm volatile("pushl %%ebp\n\t"
                 "movw $0x1234, %%bp\n\t"
                 "int $0x24\n\t"
                 "popl %%ebp"
                 : "+a"(ax)
                 : "D"(static_cast<std::uint16_t>(0x0002)), "S"(static_cast<std::uint16_t>(0x5678))
                 : "memory", "cc");
    return ax;
}

static void check_critical_error() {
    set_critical_error_handler(record_critical_error);
    dos_operation_begin();
    std::uint16_t ax = enter_critical_error();
    verdict("critical_error_fails_call", (ax & 0xFF) == ANSWER_FAIL, "al", ax);
    bool arguments = seen_errval == 2 && seen_ax == 0x1A02 && seen_bp == 0x1234 && seen_si == 0x5678;
    verdict("critical_error_arguments", arguments, "ax", static_cast<unsigned>(seen_ax));
    verdict("critical_error_code", dos_critical_error_code == 2);
    verdict("critical_error_output", (screen_cell(7, 1) & 0xFF) == 'C' && (screen_cell(7, 4) & 0xFF) == 'T');
}

// ---- what the critical-error handler may call -------------------------------------

static volatile unsigned dos_calls_seen;
static unsigned handler_calls;
static unsigned clock_calls_in_handler;
static time_of_day time_in_handler;

static void count_dos_call() {
    dos_calls_seen = dos_calls_seen + 1;
}

static int ask_the_time(int, int, int, int) {
    ++handler_calls;
    unsigned before = dos_calls_seen;
    time_in_handler = get_time_of_day();
    clock_calls_in_handler += dos_calls_seen - before;
    return 2;
}

// Writes a vector into the table itself, for the one moment when INT 21h
// is not DOS's own and cannot be asked to.
static void write_vector_directly(int vector, far_address address) {
    disable();
    asm volatile("pushw %%fs\n\t"
                 "pushw $0\n\t"
                 "popw %%fs\n\t"
                 "movw %w0, %%fs:(%w2)\n\t"
                 "movw %w1, %%fs:2(%w2)\n\t"
                 "popw %%fs"
                 :
                 : "c"(address.offset), "d"(address.segment), "b"(static_cast<std::uint16_t>(vector * 4))
                 : "memory");
    enable();
}

static long hundredths_of_day(time_of_day t) {
    return ((t.hours * 60L + t.minutes) * 60L + t.seconds) * 100L + t.hundredths;
}

// One failed operation that meets the drive twice tells the program once;
// the next operation tells it again. The handler's output may wait on the
// clock, which must then come without any INT 21h: INT 21h is replaced
// by a counter while the handler runs.
static void check_critical_error_limits() {
    set_critical_error_handler(ask_the_time);
    far_address dos_entry = dos_read_vector(0x21);
    interrupt_handler dos_itself = getvect(0x21);
    setvect(0x21, count_dos_call);
    dos_operation_begin();
    enter_critical_error();
    enter_critical_error();
    write_vector_directly(0x21, dos_entry);
    setvect(0x21, dos_itself);
    unsigned calls_in_one_operation = handler_calls;
    dos_operation_begin();
    enter_critical_error();
    verdict("critical_error_once_per_operation", calls_in_one_operation == 1 && handler_calls == 2, "calls",
            calls_in_one_operation);
    verdict("critical_error_clock_without_dos", clock_calls_in_handler == 0, "calls", clock_calls_in_handler);
    long difference = hundredths_of_day(get_time_of_day()) - hundredths_of_day(time_in_handler);
    verdict("critical_error_clock_right", difference >= 0 && difference < 200, "difference",
            static_cast<unsigned>(difference));
    set_critical_error_handler(record_critical_error);
}

// ---- a save cut short ------------------------------------------------------------

[[noreturn]] static void cut_power() {
    program_exit(0);
}

static void cut_save_short(const char* name) {
    write_file(name, "old text\n", 9);
    dos_save_between_renames = cut_power;
    write_file(name, "new text\n", 9);
}

// ---- files the drive protects -----------------------------------------------------

// D: is a folder mounted as a CD-ROM, whose files DOSBox marks read-only.
static void check_read_only_file() {
    dos_registers r = {};
    r.ax = 0x4300;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>("D:\\RO.TXT"));
    verdict("read_only_attribute", dos_call(r) && (r.cx & 0x01), "attributes", r.cx);
    verdict("save_onto_read_only", !save("D:\\RO.TXT"));
}

// ---- vectors and the interrupt entry ---------------------------------------------

enum { USER_TICK_VECTOR = 0x1C };

static volatile unsigned tick_count;
static volatile unsigned ticks_to_wait;
static volatile bool tick_in_program_context = true;
static volatile bool tick_saw_direction_clear = true;
static volatile std::uint32_t tick_esp;

static void count_tick() {
    std::uint16_t ss, ds, es;
    std::uint32_t esp, flags;
    asm volatile("mov %%ss, %0\n\tmov %%ds, %1\n\tmov %%es, %2\n\tmovl %%esp, %3\n\tpushfl\n\tpopl %4"
                 : "=r"(ss), "=r"(ds), "=r"(es), "=r"(esp), "=r"(flags));
    // SS = DS = ES as the compiler assumes, and the private stack, which
    // lies in .bss, well below the main stack at the top.
    if (ss != ds || es != ds || esp > 0xC000) tick_in_program_context = false;
    if (flags & 0x400) tick_saw_direction_clear = false;
    // A routine may load any segment register the compiler leaves alone;
    // the entry must give the interrupted code its own back.
    asm volatile("mov %0, %%fs\n\tmov %0, %%gs" : : "r"(static_cast<std::uint16_t>(0x40)));
    if (ticks_to_wait > 0) {
        tick_esp = esp;
        ticks_to_wait = ticks_to_wait - 1;
    }
    tick_count = tick_count + 1;
}

// What the registers held after the wait. Static, so that the asm below
// reaches them by address while EBP and ESP are not the compiler's.
static std::uint32_t held[7];
static std::uint16_t held_segments[3];
static std::uint32_t held_flags;

// Holds known values in every general register, in ES, FS and GS, and the
// direction flag set, across two timer interrupts: the entry must give
// every one of them back, and run the routine with the flag clear.
static bool registers_survive_interrupts() {
    ticks_to_wait = 2;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%es\n\tpushw %%fs\n\tpushw %%gs\n\t"
                 "movw $0x1234, %%ax\n\tmovw %%ax, %%es\n\t"
                 "movw $0x2345, %%ax\n\tmovw %%ax, %%fs\n\t"
                 "movw $0x3456, %%ax\n\tmovw %%ax, %%gs\n\t"
                 "movl $0x11112222, %%eax\n\t"
                 "movl $0x33334444, %%ebx\n\t"
                 "movl $0x55556666, %%ecx\n\t"
                 "movl $0x77778888, %%edx\n\t"
                 "movl $0x9999AAAA, %%esi\n\t"
                 "movl $0xBBBBCCCC, %%edi\n\t"
                 "movl $0xDDDDEEEE, %%ebp\n\t"
                 "std\n\t"
                 "1: cmpl $0, %[left]\n\t"
                 "jne 1b\n\t"
                 "pushfl\n\tpopl %[flags]\n\t"
                 "cld\n\t"
                 "movl %%eax, %[held]\n\tmovl %%ebx, 4+%[held]\n\tmovl %%ecx, 8+%[held]\n\t"
                 "movl %%edx, 12+%[held]\n\tmovl %%esi, 16+%[held]\n\tmovl %%edi, 20+%[held]\n\t"
                 "movl %%ebp, 24+%[held]\n\t"
                 "movw %%es, %[segments]\n\tmovw %%fs, 2+%[segments]\n\tmovw %%gs, 4+%[segments]\n\t"
                 "popw %%gs\n\tpopw %%fs\n\tpopw %%es\n\t"
                 "popl %%ebp"
                 : [held] "=m"(held), [segments] "=m"(held_segments), [flags] "=m"(held_flags)
                 : [left] "m"(ticks_to_wait)
                 : "memory", "cc", "eax", "ebx", "ecx", "edx", "esi", "edi");
    static const std::uint32_t expected[7] = {0x11112222, 0x33334444, 0x55556666, 0x77778888,
                                              0x9999AAAA, 0xBBBBCCCC, 0xDDDDEEEE};
    return std::memcmp(held, expected, sizeof held) == 0 && held_segments[0] == 0x1234 &&
           held_segments[1] == 0x2345 && held_segments[2] == 0x3456 && (held_flags & 0x400) != 0;
}

static void check_vectors() {
    far_address original = dos_read_vector(USER_TICK_VECTOR);
    interrupt_handler old = getvect(USER_TICK_VECTOR);
    verdict("getvect_foreign", old != nullptr);
    setvect(USER_TICK_VECTOR, count_tick);
    verdict("getvect_ours", getvect(USER_TICK_VECTOR) == count_tick);
    delay(300);
    verdict("interrupt_delivered", tick_count >= 3, "ticks", tick_count);
    verdict("interrupt_registers_saved", registers_survive_interrupts());
    verdict("interrupt_direction_cleared", tick_saw_direction_clear);
    verdict("interrupt_segments_and_stack", tick_in_program_context);
    setvect(USER_TICK_VECTOR, old);
    verdict("setvect_restores", same_address(dos_read_vector(USER_TICK_VECTOR), original));
    verdict("getvect_same_stand_in", getvect(USER_TICK_VECTOR) == old);
    old();  // the BIOS routine, called as the CPU would call it
    verdict("foreign_routine_called", true);
}

// ---- the serial port under its interrupt --------------------------------------------

enum { COM1_VECTOR = 0x0C, COM1_IRQ_BIT = 0x10 };

static char transmit[64];
static volatile unsigned transmit_head, transmit_tail;
static char received[64];
static volatile unsigned received_count;

// Set to make the next serial interrupt wait, interrupts enabled, for a
// timer tick: the tick's entry then nests inside the serial routine's.
static volatile bool probe_nesting;
static volatile std::uint32_t probe_esp;

static void wait_for_nested_tick() {
    std::uint32_t esp;
    asm volatile("movl %%esp, %0" : "=r"(esp));
    probe_esp = esp;
    ticks_to_wait = 1;
    // Bounded, so that a tick that never comes fails the check instead of
    // hanging the run.
    for (unsigned long spins = 0; ticks_to_wait > 0 && spins < 50000000; ++spins) {
    }
}

static void serial_routine() {
    enable();
    if (probe_nesting) {
        probe_nesting = false;
        wait_for_nested_tick();
    }
    for (;;) {
        std::uint8_t cause = inportb(COM1 + IIR);
        if (cause & 1) break;
        if (cause == 2 && transmit_head != transmit_tail) {
            unsigned head = transmit_head;
            outportb(COM1 + THR, static_cast<std::uint8_t>(transmit[head % sizeof transmit]));
            transmit_head = head + 1;
        } else if (cause == 4) {
            char byte = static_cast<char>(inportb(COM1 + RBR));
            unsigned count = received_count;
            if (count < sizeof received) {
                received[count] = byte;
                received_count = count + 1;
            }
        } else if (cause == 6)
            inportb(COM1 + LSR);
        else if (cause == 0)
            inportb(COM1 + MSR);
    }
    outportb(0x20, 0x20);
}

static void send_line(const char* text) {
    for (; *text != '\0'; ++text) {
        disable();
        unsigned tail = transmit_tail;
        transmit[tail % sizeof transmit] = *text;
        transmit_tail = tail + 1;
        enable();
    }
    outportb(COM1 + IER, 0x03);  // THR empty raised at once: the routine starts sending
}

static bool wait_ticks(unsigned limit, bool (*done)()) {
    std::uint16_t start = bios_ticks();
    while (!done()) {
        if (static_cast<std::uint16_t>(bios_ticks() - start) > limit) return false;
        wait_for_interrupt();
    }
    return true;
}

static void check_serial() {
    far_address original = dos_read_vector(COM1_VECTOR);
    interrupt_handler old = getvect(COM1_VECTOR);
    setvect(COM1_VECTOR, serial_routine);
    outportb(COM1 + LCR, 0x80);
    outportb(COM1 + 0, 12);  // 9600 bit/s
    outportb(COM1 + 1, 0);
    outportb(COM1 + LCR, 0x03);
    outportb(COM1 + FCR, 0);
    disable();
    inportb(COM1 + LSR);
    inportb(COM1 + RBR);
    outportb(0x21, inportb(0x21) & ~COM1_IRQ_BIT);
    outportb(COM1 + IER, 0x01);
    outportb(COM1 + MCR, 0x0B);  // DTR, RTS, OUT2
    enable();

    interrupt_handler old_tick = getvect(USER_TICK_VECTOR);
    setvect(USER_TICK_VECTOR, count_tick);
    tick_esp = 0xFFFFFFFF;
    probe_nesting = true;
    outportb(COM1 + IER, 0x03);  // THR empty raised at once
    bool probed = wait_ticks(36, [] { return !probe_nesting && ticks_to_wait == 0; });
    outportb(COM1 + IER, 0x01);
    setvect(USER_TICK_VECTOR, old_tick);
    // The nested entry stays on the private stack, below the frame it interrupted.
    verdict("interrupt_nested", probed && tick_in_program_context && tick_esp < probe_esp, "esp", tick_esp);

    // DOSBox may raise carrier before its connection to the test is made,
    // and bytes sent before that are lost: the caller speaks first.
    bool carrier = wait_ticks(180, [] { return (inportb(COM1 + MSR) & 0x80) != 0; });
    verdict("serial_carrier", carrier);
    bool greeted = wait_ticks(540, [] { return received_count > 0; });
    verdict("serial_greeting", greeted && received[0] == '!');
    received_count = 0;
    send_line("HELLO\r\n");
    bool sent = wait_ticks(90, [] { return transmit_head == transmit_tail; });
    verdict("serial_sent", sent);
    // The caller answers "ping" with ESC and 0FFh, ended by ".".
    bool got = wait_ticks(180, [] { return received_count > 0 && received[received_count - 1] == '.'; });
    verdict("serial_received", got, "count", received_count);
    for (unsigned i = 0; i < received_count; ++i)
        if (received[i] >= 'a' && received[i] <= 'z')
            received[i] = static_cast<char>(received[i] - 'a' + 'A');
    received[received_count < sizeof received ? received_count : sizeof received - 1] = '\0';
    send_line(received);
    verdict("serial_echoed", wait_ticks(90, [] { return transmit_head == transmit_tail; }));
    delay(100);  // the last byte leaves the shift register

    disable();
    outportb(COM1 + IER, 0);
    outportb(0x21, inportb(0x21) | COM1_IRQ_BIT);
    outportb(COM1 + MCR, 0x01);  // the line stays up
    enable();
    setvect(COM1_VECTOR, old);
    verdict("serial_vector_restored", same_address(dos_read_vector(COM1_VECTOR), original));
}

// ---- BREAK -------------------------------------------------------------------

static std::uint8_t break_flag() {
    dos_registers r = {};
    r.ax = 0x3300;
    dos_call(r);
    return static_cast<std::uint8_t>(r.dx & 0xFF);
}

// The BBS's BREAK and divide-error vector, as start-up found them: the
// platform has changed both by the time main runs, and puts them back.
static std::uint8_t break_flag_found;
static far_address divide_vector_found;

// Start-up has already changed them: they are put back for a look, and
// start-up's changes made again.
static void note_what_start_up_found() {
    dos_platform_restore();
    break_flag_found = break_flag();
    divide_vector_found = dos_read_vector(0x00);
    dos_console_start();
    dos_forced_ends_start();
}

static void check_break_off() {
    verdict("break_off", break_flag() == 0, "flag", break_flag());
}

[[noreturn]] static void leave_break_on() {
    dos_platform_restore();
    dos_registers r = {};
    r.ax = 0x3301;
    r.dx = 1;
    dos_call(r);
    r.ax = 0x4C00;
    dos_call(r);
    __builtin_unreachable();
}

// ---- the ends DOS forces ----------------------------------------------------------

static Asynch door_port(1, 9600);

static void end_as_the_door_does(const char*) {
    door_port.flushOutBuf();
    door_port.asynchReset();
    program_exit(0);
}

static void open_port_as_the_door_does() {
    door_port.setPort(1);
    door_port.asynchInit();
    door_port.setBaud(9600);
    door_port << "in service";
    set_termination_handler(end_as_the_door_does);
}

static bool dos_tells_allowed_answers() {
    dos_registers r = {};
    r.ax = 0x3000;
    dos_call(r);
    return (r.ax & 0xFF) > 3 || ((r.ax & 0xFF) == 3 && (r.ax >> 8) >= 10);
}

// DOS 3.0 does not say which answers a call allows, and takes Fail: there
// every row gets Fail, and the port stays in service until the end here.
static void check_critical_error_answers() {
    set_critical_error_handler(record_critical_error);
    open_port_as_the_door_does();
    const bool told = dos_tells_allowed_answers();
    struct row {
        const char* name;
        std::uint16_t ax;
        std::uint8_t answer;
    };
    static const row rows[] = {
        {"answer_fail_allowed", FAIL_ALLOWED, ANSWER_FAIL},
        {"answer_ignore_allowed", IGNORE_ALLOWED, ANSWER_IGNORE},
        {"answer_all_allowed", ALL_ALLOWED, ANSWER_FAIL},
        {"answer_only_retry_allowed", RETRY_ALLOWED, ANSWER_TERMINATE},  // last: the door ends
    };
    for (const row& r : rows) {
        dos_operation_begin();
        std::uint16_t ax = enter_critical_error(r.ax);
        verdict(r.name, (ax & 0xFF) == (told ? r.answer : std::uint8_t{ANSWER_FAIL}), "al", ax);
    }
    if (!told) {
        verdict("port_still_in_service", (inportb(COM1 + MCR) & 0x0A) == 0x0A, "mcr", inportb(COM1 + MCR));
        door_port.asynchReset();
        return;
    }
    // DOS would end the program now; this one carries on to report.
    dos_in_critical_error = false;
    verdict("terminate_reset_port", (inportb(COM1 + MCR) & 0x0B) == 0x01, "mcr", inportb(COM1 + MCR));
    verdict("terminate_masked_irq", (inportb(0x21) & COM1_IRQ_BIT) != 0, "imr", inportb(0x21));
    verdict("terminate_break_back", break_flag() == break_flag_found, "flag", break_flag());
    verdict("terminate_divide_vector_back", same_address(dos_read_vector(0x00), divide_vector_found));
}

static void divide_by_zero() {
    asm volatile("xorl %%ecx, %%ecx\n\t"
                 "movl $1, %%eax\n\t"
                 "xorl %%edx, %%edx\n\t"
                 "divl %%ecx"
                 :
                 :
                 : "eax", "ecx", "edx", "cc");
}

// ---- the modes ------------------------------------------------------------------

static bool dial() {
    outportb(COM1 + MCR, static_cast<std::uint8_t>(inportb(COM1 + MCR) | 0x01));
    bool connected = wait_ticks(540, [] { return (inportb(COM1 + LSR) & 0x01) != 0; });
    inportb(COM1 + RBR);
    return connected;
}

// The next byte from COM1, polled; -1 when none came within `limit` ticks.
static int poll_byte(unsigned limit) {
    std::uint16_t start = bios_ticks();
    while ((inportb(COM1 + LSR) & 0x01) == 0)
        if (static_cast<std::uint16_t>(bios_ticks() - start) > limit) return -1;
    return inportb(COM1 + RBR);
}

static void poll_send(const char* text) {
    for (; *text != '\0'; ++text) {
        while ((inportb(COM1 + LSR) & 0x20) == 0) {
        }
        outportb(COM1 + THR, static_cast<std::uint8_t>(*text));
    }
}

// As a BBS answers a call: RING, ATA, carrier, and the modem's CONNECT
// line taken, so that the door hears only the caller.
static bool answer() {
    outportb(COM1 + IER, 0);
    outportb(COM1 + MCR, 0x03);  // DTR, RTS
    static const char ring[] = "RING";
    std::size_t matched = 0;
    while (ring[matched] != '\0') {
        int byte = poll_byte(540);
        if (byte < 0) return false;
        matched = byte == ring[matched] ? matched + 1 : byte == 'R' ? 1 : 0;
    }
    poll_send("ATA\r");
    if (!wait_ticks(180, [] { return (inportb(COM1 + MSR) & 0x80) != 0; })) return false;
    while (poll_byte(6) >= 0) {
    }
    return true;
}

static void note_register(const char* name, unsigned value) {
    note(name);
    note(" ");
    note_hex(value);
    note("\n");
}

static void write_port_state(const char* file_name) {
    wait_ticks(36, [] { return (inportb(COM1 + LSR) & 0x40) != 0; });
    note_register("MCR", inportb(COM1 + MCR));
    note_register("IER", inportb(COM1 + IER));
    note_register("LCR", inportb(COM1 + LCR));
    note_register("IMR", inportb(0x21));
    far_address vector = dos_read_vector(COM1_VECTOR);
    note_register("VECTOR", static_cast<unsigned>(vector.segment) << 16 | vector.offset);
    // What the program found when it started: start-up took these two.
    note_register("BREAK", break_flag_found);
    note_register("DIVIDE",
                  static_cast<unsigned>(divide_vector_found.segment) << 16 | divide_vector_found.offset);
    write_file(file_name, report, report_length);
}

// The command tail from the PSP, as up to two words.
struct command_words {
    char first[16];
    char second[64];
};

static command_words read_command_tail() {
    command_words words = {};
    std::uint8_t length = far_read_byte(dos_psp_segment, 0x80);
    char* targets[2] = {words.first, words.second};
    std::size_t capacities[2] = {sizeof words.first, sizeof words.second};
    int word = -1;
    std::size_t used = 0;
    bool in_word = false;
    for (std::uint16_t i = 0; i < length && i < 127; ++i) {
        char c = static_cast<char>(far_read_byte(dos_psp_segment, static_cast<std::uint16_t>(0x81 + i)));
        bool blank = c == ' ' || c == '\t' || c == '\r';
        if (blank) {
            in_word = false;
            continue;
        }
        if (!in_word) {
            in_word = true;
            if (++word > 1) break;
            used = 0;
        }
        if (used + 1 < capacities[word]) targets[word][used++] = c;
    }
    return words;
}

// A DOS BBS starts its door in the node directory and names no drop file;
// DOOR32.SYS hands a serial line over by its COM port number, and there
// is no socket to take.
static void check_launch() {
    verdict("named_drop_file_none", named_drop_file() == nullptr);
    verdict("take_over_serial_line", take_over_line(1, 1, 2400) == 1 && take_over_line(1, 4, 0) == 4);
    verdict("take_over_refuses", take_over_line(1, 5, 0) == 0 && take_over_line(1, 0, 0) == 0 &&
                                     take_over_line(2, 1, 0) == 0 && take_over_line(0, 1, 0) == 0);
}

int main() {
    note_what_start_up_found();
    command_words words = read_command_tail();
    if (std::strcmp(words.first, "DIAL") == 0) return dial() ? 0 : 1;
    if (std::strcmp(words.first, "ANSWER") == 0) return answer() ? 0 : 1;
    if (std::strcmp(words.first, "PORT") == 0) {
        write_port_state(words.second);
        return 0;
    }
    if (std::strcmp(words.first, "SCREEN") == 0) return dump_screen(words.second) ? 0 : 1;
    if (std::strcmp(words.first, "BREAK") == 0) leave_break_on();
    if (std::strcmp(words.first, "ANSWERS") == 0) {
        check_critical_error_answers();
        write_file("RESULT.TXT", report, report_length);
        report_length = 0;
        write_port_state(words.second);
        return all_passed ? 0 : 1;
    }
    if (std::strcmp(words.first, "DIVIDE") == 0) {
        open_port_as_the_door_does();
        divide_by_zero();
        return 1;
    }
    if (std::strcmp(words.first, "CUT") == 0) {
        cut_save_short(words.second);
        return 1;
    }
    if (std::strcmp(words.first, "OPEN") == 0) return text_close(text_open_read(words.second)) ? 0 : 1;
    if (std::strcmp(words.first, "READONLY") == 0) {
        check_read_only_file();
        write_file("RESULT.TXT", report, report_length);
        return all_passed ? 0 : 1;
    }
    check_break_off();
    check_screen();
    check_keyboard();
    check_time();
    check_text_reading();
    check_text_writing();
    check_file_stamp();
    check_failed_save();
    check_refused_names();
    check_critical_error();
    check_critical_error_limits();
    check_vectors();
    check_serial();
    check_launch();
    note(all_passed ? "all passed\n" : "some failed\n");
    write_file("RESULT.TXT", report, report_length);
    return all_passed ? 0 : 1;
}
