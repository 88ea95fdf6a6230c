// The virtual PC the program runs on under Linux: its event clock, the I/O
// bus with the 8259 PIC and four 16550A UARTs, the interrupt vector table,
// the CPU's interrupt flag, the console, and interrupt delivery.
//
// One thread does everything. The program's platform calls (platform/*.h)
// are the instruction boundaries: each calls boundary(), which brings the
// devices up to the present and then delivers a pending interrupt by calling
// its vector's handler on the calling thread, as a CPU would between two
// instructions.
//
// Time runs either on the host's monotonic clock (production) or on
// simulated time (tests): simulated time stands still while the program
// computes and jumps to the next scheduled event whenever the program waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/cpu.h"
#include "platform/host/pc/line.h"
#include "platform/host/pc/pic8259.h"
#include "platform/host/pc/uart16550.h"
#include "platform/host/time/event_clock.h"
#include "platform/os_services.h"

namespace host {

class Console;

// The PC timer tick: the longest the CPU idles without anything happening.
constexpr nanoseconds timer_tick = milliseconds(55);
// The longest one lean idle wait lasts when nothing at all is due.
constexpr nanoseconds longest_idle = seconds(60);
// Lean wakes: while a paced burst's first batch lasts, the host looks for
// the burst's end when the transmitters would be empty, but no sooner than
// this many frames after its last look (or half the burst's age), so that
// it does not wake at every other frame.
constexpr int burst_end_look_frames = 3;

struct machine_options {
    // Simulated time instead of the host's monotonic clock.
    bool simulated_time = false;
    // Simulated time only: the wall-clock time at the machine's start (on
    // the host clock it is the local time when the machine is built).
    time_of_day start_time{0, 0, 0, 0};
    // exit() throws program_exited instead of ending the process, so that a
    // test can catch it.
    bool exit_throws = false;
    // Every UART starts with its FIFOs enabled at trigger level 14, as a
    // program that ran before might have left it.
    bool uart_fifo_left_on = false;
    // What re-raises the UARTs' THR-empty interrupt (see uart16550.h).
    thre_rearm uart_thre_rule = thre_rearm::every_ier_write;
    // Simulated time only: when the clock would pass this time (a program
    // waiting for input that never comes), the run ends: time_limit_reached
    // is thrown, or without exit_throws the process ends with
    // TIME_LIMIT_STATUS. Negative: no limit.
    nanoseconds time_limit = -1;
    // Lean wakes, which the real clock always uses since every wake-up
    // costs the host CPU there: an idle wait with nothing due lasts until
    // something the program can observe changes (wait_for_interrupt), and
    // a paced line's transmit frames wake the machine in batches
    // (batch_interval). Off, simulated time models the PC as it is: the
    // timer tick ends every idle wait and every frame end wakes the CPU.
    bool lean_wakes = false;
};

constexpr int TIME_LIMIT_STATUS = 124;

// What exit() throws when machine_options::exit_throws is set.
struct program_exited {
    int status;
};
// What the machine throws when the simulated time limit is reached.
struct time_limit_reached {
    nanoseconds at;
};

class Machine {
public:
    explicit Machine(const machine_options& options = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const machine_options& options() const { return options_; }

    // ---- clock ----
    // The clock the devices run on, with their events.
    EventClock& clock() { return clock_; }
    // Nanoseconds since the machine was built.
    nanoseconds now() const { return clock_.now(); }
    // The time of day: the start time plus the elapsed time, wrapping at
    // midnight. On the host clock the start time is the local time when the
    // machine was built, so a step of the host's clock does not show.
    time_of_day wall_time() const;
    // The time of day as the program reads it: a lean idle wait that
    // follows wakes when its seconds next change, as a program that reads
    // the clock counts the time.
    time_of_day read_time_of_day();

    // ---- waiting ----
    // Returns once now() >= deadline. Devices run and interrupts are
    // delivered on the way. Production blocks in poll() on the console and
    // every line; simulated time jumps from event to event.
    void wait_until(nanoseconds deadline);
    // The HLT instruction: returns as soon as something happened (a machine
    // event ran, input arrived, an interrupt was delivered) or at `deadline`,
    // whichever comes first.
    void idle_until(nanoseconds deadline);
    // The idle instruction: idle_until(now() + timer_tick), or with lean
    // wakes until the time of day's next whole second when the program has
    // read it since its last wait (longest_idle when it has not): keys,
    // line bytes, modem changes and machine events end the wait earlier.
    void wait_for_interrupt();
    // Simulated time only: the clock moves on by `duration` with nothing
    // run on the way, as when the host deschedules the program; what fell
    // due meanwhile is caught up at the next boundary.
    void stall(nanoseconds duration);

    // ---- the instruction boundary ----
    // Brings every device up to now(), then, while the interrupt flag is
    // set and the PIC has an eligible request, acknowledges it and runs the
    // vector's handler with the flag clear (restored afterwards, as IRET
    // does). A vector without a handler gets the BIOS's treatment: the
    // request is acknowledged with an end-of-interrupt.
    // Inline, as every seam call makes one and most find nothing to do.
    void boundary() {
        if (!resting_ || doorbell_ || (!options_.simulated_time && --rest_left_ <= 0)) catch_up();
        deliver_pending();
    }
    // What every boundary ends with, and what ends a port access: the
    // pending interrupts are delivered and, outside interrupt routines, a
    // termination request is taken, without bringing the devices up to
    // date (a port access follows a boundary that just did, and the next
    // boundary does so again).
    void deliver_pending() {
        if (!interrupt_flag_) return;
        if (pic_->eligible_request() >= 0) deliver_interrupts();
        // Like an interrupt, but taken by the main program only: its
        // handler resets the driver, which must not happen inside the
        // driver's routine.
        if (interrupt_depth_ == 0) take_termination_request_now();
    }

    // ---- CPU ----
    std::uint8_t in(std::uint16_t port);  // unmapped ports read 0xFF
    void out(std::uint16_t port, std::uint8_t value);
    // Every in() and out() so far, for the benchmarks' cost per byte.
    std::uint64_t port_accesses() const { return port_accesses_; }
    bool interrupt_flag() const { return interrupt_flag_; }
    void set_interrupt_flag(bool on) { interrupt_flag_ = on; }
    interrupt_handler vector(int number) const;
    void set_vector(int number, interrupt_handler handler);

    // ---- devices ----
    Pic8259& pic() { return *pic_; }
    // COM1 to COM4 (1-based).
    Uart16550& uart(int com);
    Console& console() { return *console_; }

    // Connects COM `com` (1 to 4) to `line`, replacing what was attached.
    // A port without a line shifts bytes out to nowhere, carrier down.
    void attach_line(int com, std::unique_ptr<Line> line);
    Line* line(int com);
    // What take_over_line (platform/launch.h) does with a line the BBS
    // hands over: returns the COM port that reaches it, 0 for none. Until
    // one is set, a serial or telnet line is COM1 as it is wired (a test's
    // line); wire_lines sets one that plugs COM1 into the descriptor.
    using line_takeover = std::function<int(int comm_type, long handle, unsigned long speed)>;
    void set_line_takeover(line_takeover takeover) { takeover_ = std::move(takeover); }
    int take_over_line(int comm_type, long handle, unsigned long speed);

    // ---- ending ----
    // Runs once, latest first, at exit() or when the machine is destroyed,
    // whichever comes first; then the console restores the terminal.
    void at_exit(std::function<void()> hook);
    // Restores what the program changed and ends the process with
    // `status` (or throws program_exited, see machine_options).
    [[noreturn]] void exit(int status);

private:
    struct Impl;
    bool lean_wakes() const { return !options_.simulated_time || options_.lean_wakes; }
    nanoseconds idle_deadline();
    nanoseconds next_second_of_day() const;
    bool catch_up();
    bool run_due_events();
    bool poll_host(nanoseconds timeout);
    bool has_host_descriptors() const;
    struct wait_slots;
    bool wait_for_descriptors(nanoseconds timeout);
    void list_wait_slots(wait_slots& slots) const;
    void service_slot(int slot);
    bool watch_in_set(const wait_slots& wanted);
    bool wait_in_set(nanoseconds timeout);
    void flush_lines();
    nanoseconds next_wake_time() const;
    nanoseconds next_burst_end_look() const;
    void poll_host_when_due();
    bool update_devices();
    bool may_rest() const;
    bool deliver_interrupts();
    void take_termination_request_now();
    void irq_input_changed(int irq);
    void check_time_limit(nanoseconds t);
    void run_exit_hooks();

    machine_options options_;
    bool interrupt_flag_ = true;
    std::uint64_t port_accesses_ = 0;
    int interrupt_depth_ = 0;  // interrupt routines running, nested
    EventClock clock_;
    // The last boundary found the lines without news and (on simulated
    // time) no event due, and nothing has happened since that the next one
    // would have to act on (time moving, an event due at once, a line's
    // ring, a line attached, a UART that must look at its line). A
    // boundary then only delivers interrupts; on the real clock, for
    // rest_left_ more boundaries.
    bool resting_ = false;
    bool doorbell_ = false;  // rung by a line with news (Line::take_news)
    int rest_left_ = 0;      // real clock: boundaries the rest still lasts
    // The last look at the lines found none with news and no UART has
    // asked for a look since: until a line rings or a UART asks, no
    // boundary looks at them again, resting or not.
    bool lines_quiet_ = false;
    // Lean wakes: the program read the time of day since its last wait.
    bool time_of_day_read_ = false;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<Pic8259> pic_;
    std::unique_ptr<Uart16550> uarts_[4];
    std::unique_ptr<Console> console_;
    line_takeover takeover_;
};

// The current machine, created on first use by make_machine(). Every
// platform call asks for it, so the answer is one load once it exists.
extern Machine* current_machine;
Machine& make_current_machine();
inline Machine& machine() {
    return current_machine != nullptr ? *current_machine : make_current_machine();
}
// Makes `m` the current machine (null: none, the next machine() call makes
// a new one). Returns the previous one. The test support uses this.
std::unique_ptr<Machine> install_machine(std::unique_ptr<Machine> m);

// Builds the machine machine() creates on first use. The default builds a
// production machine on the real clock with the terminal as its console
// and calls wire_from_environment. A program linked with its own
// definition (the simulated whole-program runner, the test programs'
// quiet machine) replaces it.
std::unique_ptr<Machine> make_machine();

}  // namespace host
