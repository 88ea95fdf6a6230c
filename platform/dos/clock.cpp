// Time of day from DOS, and millisecond delays timed by the PC's timer chip.
#include "platform/cpu.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"
#include "platform/os_services.h"

// Inside the critical-error handler DOS allows none of its clock calls:
// the time comes from the BIOS tick count since midnight (1 193 182 / 65536
// ticks per second, 5.492539 hundredths each). 5 + 33/67 is within two
// millionths of that, a few hundredths a day, and ticks * 33 stays well
// inside a long for the 1 573 040 ticks of a day.
static time_of_day time_from_bios_ticks() {
    long ticks = static_cast<long>(bios_tick_count());
    long hundredths = ticks * 5 + ticks * 33 / 67;
    if (hundredths >= 8640000L) hundredths = 8640000L - 1;
    long seconds = hundredths / 100;
    return {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
            static_cast<int>(seconds % 60), static_cast<int>(hundredths % 100)};
}

time_of_day get_time_of_day() {
    if (dos_in_critical_error) return time_from_bios_ticks();
    dos_registers r = {};
    r.ax = 0x2C00;
    dos_call(r);
    return {r.cx >> 8, r.cx & 0xFF, r.dx >> 8, r.dx & 0xFF};
}

// The BIOS tick (55 ms) is too coarse for the few milliseconds that part
// the bytes of a key sequence, so delays count the timer's channel 0 at
// 1 193 182 Hz. The BIOS runs it in mode 3, which counts down by two per
// clock; should it run in mode 2 instead (by one), a delay only lasts
// twice as long, never shorter.
enum : unsigned { TIMER_CLOCKS_PER_MS = 1193 };

static std::uint16_t timer_count() {
    bool interrupts_were_on;
    asm volatile("pushfl\n\tpopl %%eax\n\ttestw $0x200, %%ax" : "=@ccnz"(interrupts_were_on) : : "eax");
    disable();
    outportb(0x43, 0x00);  // latch channel 0
    std::uint8_t low = inportb(0x40);
    std::uint8_t high = inportb(0x40);
    if (interrupts_were_on) enable();
    return static_cast<std::uint16_t>(high << 8 | low);
}

static bool never_ready() {
    return false;
}

// Sampled far more often than once per count-down (27 ms), so each step
// is the time since the last sample.
static bool wait_timer_clocks(unsigned long clocks, bool (*ready)()) {
    unsigned long counted = 0;
    std::uint16_t last = timer_count();
    while (!ready()) {
        if (counted >= clocks) return false;
        std::uint16_t now = timer_count();
        counted += static_cast<std::uint16_t>(last - now) / 2u;
        last = now;
    }
    return true;
}

static unsigned long timer_clocks_of_us(unsigned us) {
    return static_cast<unsigned long>(us) * TIMER_CLOCKS_PER_MS / 1000u;
}

void delay(unsigned ms) {
    wait_timer_clocks(static_cast<unsigned long>(ms) * TIMER_CLOCKS_PER_MS, never_ready);
}

void delay_us(unsigned us) {
    wait_timer_clocks(timer_clocks_of_us(us), never_ready);
}

bool delay_us_until(bool (*ready)(), unsigned us) {
    return wait_timer_clocks(timer_clocks_of_us(us), ready);
}
