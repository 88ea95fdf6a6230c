// The machine: clock and time of day, events, waiting, interrupt delivery
// and exit, through the calls the program makes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/host/dos_services/termination.h"
#include "platform/host/pc/machine.h"
#include "platform/host/pc/pic8259.h"
#include "platform/host/time/event_clock.h"
#include "platform/os_services.h"
#include "tests/support/sim_pc.h"

namespace {

using host::milliseconds;
using host::seconds;

TEST(SimulatedClock, StandsStillWhileTheProgramComputesAndJumpsWhenItWaits) {
    sim::SimPC pc;
    host::Machine& m = pc.machine();
    for (int i = 0; i < 1000; ++i)
        inportb(0x3FD);
    EXPECT_EQ(m.now(), 0);
    wait_for_interrupt();
    EXPECT_EQ(m.now(), host::timer_tick) << "an idle wait with nothing scheduled lasts one timer tick";
    m.clock().schedule(m.now() + milliseconds(3), [] {});
    wait_for_interrupt();
    EXPECT_EQ(m.now(), host::timer_tick + milliseconds(3)) << "the wait ends at the next event";
    m.wait_until(seconds(300));
    EXPECT_EQ(m.now(), seconds(300));
}

// With lean wakes an idle wait ends only when something the program can
// observe changes: a key, an event, or the next whole second of the time
// of day once the program has read it; without any, the longest idle.
struct lean_wait_case {
    const char* name;
    bool reads_time_of_day;
    host::nanoseconds event_at;  // -1: none
    host::nanoseconds key_at;    // -1: none
    host::nanoseconds wakes_at;
};

TEST(LeanWakes, AnIdleWaitEndsAtTheNextChangeTheProgramCanSee) {
    const lean_wait_case cases[] = {
        {"nothing to see", false, -1, -1, host::longest_idle},
        {"the time of day read", true, -1, -1, milliseconds(750)},
        {"an event before the second", true, milliseconds(300), -1, milliseconds(300)},
        {"a key before the second", true, -1, milliseconds(200), milliseconds(200)},
        {"a key, the time unread", false, -1, seconds(7), seconds(7)},
    };
    for (const lean_wait_case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPC pc({.start_time = {10, 0, 0, 25}, .lean_wakes = true});
        host::Machine& m = pc.machine();
        if (c.event_at >= 0) m.clock().schedule(c.event_at, [] {});
        if (c.key_at >= 0) pc.press_at(c.key_at, "k");
        if (c.reads_time_of_day) get_time_of_day();
        wait_for_interrupt();
        EXPECT_EQ(m.now(), c.wakes_at);
    }
}

TEST(LeanWakes, ReadingTheTimeOfDayCountsForTheNextWaitOnly) {
    sim::SimPC pc({.lean_wakes = true});
    get_time_of_day();
    wait_for_interrupt();
    EXPECT_EQ(pc.now(), seconds(1));
    wait_for_interrupt();
    EXPECT_EQ(pc.now(), seconds(1) + host::longest_idle);
}

// On the real clock an idle wait may sleep for up to a minute: a request
// to end that comes just before the sleep (here from the line's flush,
// the last thing the machine does before it) must still end the wait at
// once and reach the program's handler, not the signal's last resort a
// second later.
class RequestBeforeTheSleep : public host::Line {
public:
    int poll_fd() const override { return -1; }
    void service() override {}
    bool take_news() override { return false; }
    bool receive(std::uint8_t&) override { return false; }
    void send(std::uint8_t) override {}
    void flush() override { raise(SIGTERM); }
    host::modem_inputs inputs() const override { return {}; }
    void set_outputs(bool, bool) override {}
    void set_speed(unsigned) override {}
    bool paced() const override { return true; }
};

TEST(RealClock, AnEndRequestJustBeforeAnIdleSleepEndsItAtOnce) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        host::install_machine(std::make_unique<host::Machine>());
        host::machine().attach_line(1, std::make_unique<RequestBeforeTheSleep>());
        host::install_end_handlers();
        set_termination_handler([](const char*) { _exit(42); });
        wait_for_interrupt();
        _exit(7);
    }
    int how = 0;
    waitpid(child, &how, 0);
    ASSERT_TRUE(WIFEXITED(how));
    EXPECT_EQ(WEXITSTATUS(how), 42) << "0: the last resort ended it; 7: the request was never taken";
}

TEST(SimulatedClock, TimeOfDayStartsWhereToldAndWrapsAtMidnight) {
    sim::SimPC pc({.start_time = {23, 58, 0, 0}});
    time_of_day t = pc.machine().wall_time();
    EXPECT_EQ((std::array{t.hours, t.minutes, t.seconds}), (std::array{23, 58, 0}));
    pc.advance(seconds(119) + milliseconds(990));
    t = pc.machine().wall_time();
    EXPECT_EQ((std::array{t.hours, t.minutes, t.seconds, t.hundredths}), (std::array{23, 59, 59, 99}));
    pc.advance(milliseconds(10) + seconds(61));
    t = pc.machine().wall_time();
    EXPECT_EQ((std::array{t.hours, t.minutes, t.seconds, t.hundredths}), (std::array{0, 1, 1, 0}));
}

TEST(SimulatedClock, DelayLastsItsTimeOnTheMachineClock) {
    sim::SimPC pc;
    delay(250);
    EXPECT_EQ(pc.now(), milliseconds(250));
    delay_us(2500);
    EXPECT_EQ(pc.now(), milliseconds(250) + 2'500'000) << "2,500 us more, in nanoseconds";
}

TEST(SimulatedClock, DelayUntilReadyEndsWhenItIsAndOtherwiseLastsItsTime) {
    sim::SimPC pc;
    EXPECT_FALSE(delay_us_until(key_waiting, 2500)) << "no key came";
    EXPECT_EQ(pc.now(), 2'500'000);
    pc.press_at(pc.now() + milliseconds(3), "k");
    EXPECT_TRUE(delay_us_until(key_waiting, 10'000));
    EXPECT_EQ(pc.now(), 2'500'000 + milliseconds(3)) << "the wait ends as the key comes";
    EXPECT_TRUE(delay_us_until(key_waiting, 10'000));
    EXPECT_EQ(pc.now(), 2'500'000 + milliseconds(3)) << "a key already waiting ends it at once";
}

TEST(MachineEvents, RunInTimeOrderThenScheduleOrderAndCanBeCancelled) {
    sim::SimPC pc;
    host::Machine& m = pc.machine();
    std::string order;
    m.clock().schedule(milliseconds(20), [&] { order += 'c'; });
    m.clock().schedule(milliseconds(10), [&] { order += 'a'; });
    m.clock().schedule(milliseconds(10), [&] { order += 'b'; });
    auto dropped = m.clock().schedule(milliseconds(15), [&] { order += 'x'; });
    m.clock().cancel(dropped);
    m.clock().cancel(12345);
    pc.advance(milliseconds(30));
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(m.clock().next_event_time(), -1);
}

// The clock a device is given works without a machine: events that fell
// due while nothing ran run in time order, each seeing its own time as the
// present, those they schedule within the catch-up too; the clock reads
// its own time again once they have run.
TEST(EventClock, RunsLateEventsEachAtItsOwnTimeWithoutAMachine) {
    host::EventClock clock(true, false);
    std::vector<host::nanoseconds> seen;
    clock.schedule(milliseconds(2), [&] { seen.push_back(clock.now()); });
    clock.schedule(milliseconds(1), [&] {
        seen.push_back(clock.now());
        clock.schedule(clock.now() + milliseconds(3), [&] { seen.push_back(clock.now()); });
    });
    clock.set_simulated(milliseconds(5));
    int settled = 0;
    int delivered = 0;
    clock.run_due([&] { settled += clock.running_events(); },
                  [&] { delivered += !clock.running_events() && clock.catching_up(); });
    EXPECT_EQ(seen, (std::vector<host::nanoseconds>{milliseconds(1), milliseconds(2), milliseconds(4)}));
    EXPECT_EQ(settled, 3) << "each event's device is settled while it still runs";
    EXPECT_EQ(delivered, 3) << "its interrupts are delivered at its time, once it has run";
    EXPECT_EQ(clock.now(), milliseconds(5));
    EXPECT_EQ(clock.next_event_time(), -1);

    bool resting = true;
    clock.set_rest_flag(&resting);
    clock.schedule(milliseconds(9), [] {});
    EXPECT_TRUE(resting) << "an event to come lets the machine rest";
    clock.schedule(milliseconds(5), [] {});
    EXPECT_FALSE(resting) << "an event due at once wakes it";
}

// Between two boundaries on simulated time nothing moves unless the
// machine moves it, so a machine whose lines had no news stops looking at
// them; a line given news from outside (a test's script) must still be
// seen at the very next access.
TEST(MachineRest, NewsGivenToALineWhileTheMachineRestsIsSeenAtTheNextAccess) {
    sim::SimPC pc;
    sim::ScriptedLine& caller = pc.line(1);
    caller.set_paced(false);
    constexpr std::uint16_t rbr = 0x3F8, lcr = 0x3FB, lsr = 0x3FD, msr = 0x3FE;
    outportb(lcr, 0x03);  // 8 data bits
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(inportb(lsr) & 0x01, 0) << "nothing received yet";
    caller.arrive("x");
    EXPECT_EQ(inportb(lsr) & 0x01, 0x01) << "the byte is in RBR";
    EXPECT_EQ(inportb(rbr), 'x');
    EXPECT_EQ(inportb(msr) & 0x80, 0x80) << "carrier up";
    caller.set_carrier(false);
    EXPECT_EQ(inportb(msr) & 0x80, 0) << "carrier down";
}

TEST(MachineBus, UnmappedPortsReadAllOnes) {
    sim::SimPC pc;
    for (std::uint16_t port : {0x00, 0x40, 0x60, 0x378, 0x3F7, 0x400, 0xFFFF}) {
        EXPECT_EQ(inportb(port), 0xFF) << std::hex << port;
    }
}

TEST(MachineExit, ProgramExitRestoresAndReportsTheStatus) {
    sim::SimPC pc;
    bool hook_ran = false;
    pc.machine().at_exit([&] { hook_ran = true; });
    EXPECT_EQ(pc.run([] { program_exit(3); }), 3);
    EXPECT_TRUE(hook_ran);
    EXPECT_EQ(pc.run([] {}), std::nullopt);
}

// The BBS's SIGTERM reaches the program's handler, which resets the driver:
// that must happen in the main program, never inside the driver's routine
// or one of its interrupts-off sections.
namespace termination {
using namespace host;
bool in_isr = false;
int handled = 0;
int handled_in_isr = 0;
int handled_with_interrupts_off = 0;

// Like the serial driver's routine, it lets other interrupts in at once.
void com1_isr() {
    in_isr = true;
    enable();
    inportb(0x3FA);  // a boundary inside the routine
    in_isr = false;
    outportb(PIC_COMMAND_PORT, PIC_NONSPECIFIC_EOI);
}

const char* reason_given = nullptr;

void on_request(const char* reason) {
    reason_given = reason;
    ++handled;
    if (in_isr) ++handled_in_isr;
    if (!machine().interrupt_flag()) ++handled_with_interrupts_off;
    program_exit(0);
}
}  // namespace termination

TEST(MachineTermination, ARequestIsTakenByTheMainProgramOutsideInterruptRoutinesAndCriticalSections) {
    using namespace termination;
    using namespace host;
    sim::SimPC pc;
    EXPECT_FALSE(defer_termination_request(SIGTERM)) << "before a handler is installed nobody takes it";
    set_termination_handler(on_request);
    setvect(0x0C, com1_isr);
    outportb(PIC_DATA_PORT, inportb(PIC_DATA_PORT) & ~0x10);
    outportb(0x3FC, 0x08);  // OUT2: the UART reaches the PIC
    std::optional<int> status = pc.run([] {
        disable();
        ASSERT_TRUE(defer_termination_request(SIGHUP));
        EXPECT_FALSE(defer_termination_request(SIGTERM)) << "a repeated request ends the process at once";
        outportb(0x3F9, 0x02);  // THR empty: an interrupt now waits
        inportb(0x3FD);
        enable();  // the interrupt routine runs first, then the request
        ADD_FAILURE() << "the request was not taken";
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(handled_in_isr, 0);
    EXPECT_EQ(handled_with_interrupts_off, 0);
    EXPECT_STREQ(reason_given, "SIGHUP") << "the first request names it";
    set_termination_handler(nullptr);
}

}  // namespace
