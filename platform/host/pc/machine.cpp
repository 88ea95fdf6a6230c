#include "platform/host/pc/machine.h"

#include <errno.h>
#include <poll.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/host/console/console_device.h"
#include "platform/host/dos_services/termination.h"
#include "platform/host/pc/uart16550.h"

namespace host {

namespace {

struct com_wiring {
    std::uint16_t base;
    int irq;
};
constexpr com_wiring com_ports[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
constexpr int uart_registers = 8;

// Production polls the host's descriptors at boundaries at most this often,
// so that a program busy without waiting still sees keys and line bytes.
constexpr nanoseconds host_poll_interval = milliseconds(1);

// On the real clock a machine whose lines had no news rests for this many
// boundaries before it reads the clock again: events then run a few
// instructions late, at the time they were due, and the boundaries of a
// program that computes cost no clock read and no look at its ports.
constexpr int boundaries_per_look = 16;

constexpr nanoseconds day = seconds(24 * 60 * 60);

// Empties the termination request's wake-up pipe; the request itself is
// taken at the next boundary.
void drain(int fd) {
    char bytes[16];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

time_of_day to_time_of_day(nanoseconds since_midnight) {
    since_midnight %= day;
    if (since_midnight < 0) since_midnight += day;
    std::int64_t hundredths = since_midnight / milliseconds(10);
    time_of_day t;
    t.hundredths = static_cast<int>(hundredths % 100);
    t.seconds = static_cast<int>(hundredths / 100 % 60);
    t.minutes = static_cast<int>(hundredths / 6000 % 60);
    t.hours = static_cast<int>(hundredths / 360000);
    return t;
}

nanoseconds since_midnight(const time_of_day& t) {
    return seconds((t.hours * 60 + t.minutes) * 60 + t.seconds) + milliseconds(10) * t.hundredths;
}

}  // namespace

// What one wait watches, slot by slot: the console, the termination
// request's pipe, and the line of each COM port, with the poll events
// wanted of each (0: not watched).
struct Machine::wait_slots {
    static constexpr int count = 6;
    int fd[count];
    short events[count];
};

struct Machine::Impl {
    nanoseconds last_host_poll = 0;
    // Real clock: the epoll set the waits sleep in (negative: none), and
    // what each of its slots watches now.
    int wait_set = -1;
    wait_slots watched{{-1, -1, -1, -1, -1, -1}, {}};

    interrupt_handler vectors[256] = {};
    std::unique_ptr<Line> lines[4];
    // The ports with a line, in port order: the ones a boundary updates.
    struct attached_port {
        Line* line;
        Uart16550* uart;
    };
    attached_port attached[4] = {};
    int attached_count = 0;
    std::vector<std::function<void()>> exit_hooks;
};

namespace {

// The host's clock is read once, when the machine starts; from then on the
// time of day runs on the monotonic clock. A clock that steps back (NTP, the
// end of daylight saving) would otherwise make a key wait look almost a day
// long and end the door for inactivity at once.
time_of_day host_time_of_day() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    localtime_r(&ts.tv_sec, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 10'000'000)};
}

}  // namespace

Machine::Machine(const machine_options& options)
    : options_(options), clock_(options.simulated_time, !options.simulated_time || options.lean_wakes),
      impl_(std::make_unique<Impl>()) {
    clock_.set_rest_flag(&resting_);
    if (!options_.simulated_time) options_.start_time = host_time_of_day();
    pic_ = std::make_unique<Pic8259>();
    for (int i = 0; i < 4; ++i) {
        int irq = com_ports[i].irq;
        uarts_[i] = std::make_unique<Uart16550>(
            clock_, [this, irq] { irq_input_changed(irq); }, options.uart_fifo_left_on,
            options.uart_thre_rule);
    }
    console_ = std::make_unique<Console>(clock_);
}

Machine::~Machine() {
    run_exit_hooks();
    if (impl_->wait_set >= 0) close(impl_->wait_set);
    console_.reset();
    for (auto& uart : uarts_)
        uart.reset();
}

// ---- clock ----

time_of_day Machine::wall_time() const {
    return to_time_of_day(since_midnight(options_.start_time) + now());
}

time_of_day Machine::read_time_of_day() {
    time_of_day_read_ = true;
    return wall_time();
}

// The machine time at which the time of day next shows another second.
nanoseconds Machine::next_second_of_day() const {
    const nanoseconds start = since_midnight(options_.start_time);
    return ((start + now()) / seconds(1) + 1) * seconds(1) - start;
}

// Runs every event that is due, in time order, each at the time it was
// due; after each, the interrupts it raised are delivered before the next
// one runs, as they would have been had the host woken on time. A UART
// whose frames fell behind thus catches up frame by frame, its routine
// refilling the transmitter in between, instead of going idle. Returns
// whether an interrupt was delivered.
bool Machine::run_due_events() {
    bool delivered = false;
    clock_.run_due([this] { update_devices(); },
                   [this, &delivered] { delivered = deliver_interrupts() || delivered; });
    return delivered;
}

// ---- devices ----

// Only a line brings a UART news between the program's register accesses
// and its own events, and both of those bring it up to date as they
// happen; a UART with nothing attached is left alone here, which spares
// the machine most of its work at every instruction boundary.
// Returns whether any line had news.
bool Machine::update_devices() {
    bool news = false;
    for (int i = 0; i < impl_->attached_count; ++i) {
        const Impl::attached_port& port = impl_->attached[i];
        if (port.line->poll_fd() < 0) port.line->service();
        news = port.uart->poll_line() || news;
    }
    lines_quiet_ = !news;
    return news;
}

void Machine::irq_input_changed(int irq) {
    bool level = false;
    for (int i = 0; i < 4; ++i) {
        if (com_ports[i].irq == irq && uarts_[i]->interrupt_output()) level = true;
    }
    pic_->set_input(irq, level);
}

Uart16550& Machine::uart(int com) {
    return *uarts_[com - 1];
}

void Machine::attach_line(int com, std::unique_ptr<Line> l) {
    std::unique_ptr<Line> old = std::move(impl_->lines[com - 1]);
    impl_->lines[com - 1] = std::move(l);
    uarts_[com - 1]->attach(impl_->lines[com - 1].get());
    if (impl_->lines[com - 1]) impl_->lines[com - 1]->set_doorbell(&doorbell_);
    resting_ = false;
    lines_quiet_ = false;
    impl_->attached_count = 0;
    for (int i = 0; i < 4; ++i) {
        if (impl_->lines[i])
            impl_->attached[impl_->attached_count++] = {impl_->lines[i].get(), uarts_[i].get()};
    }
}

int Machine::take_over_line(int comm_type, long handle, unsigned long speed) {
    if (takeover_) {
        return takeover_(comm_type, handle, speed);
    }
    return comm_type == 1 || comm_type == 2 ? 1 : 0;
}

Line* Machine::line(int com) {
    return impl_->lines[com - 1].get();
}

// Waits up to `timeout` for the console or a line to have something, and
// lets each one that has take it in. Returns whether any had something.
bool Machine::poll_host(nanoseconds timeout) {
    // A simulated machine with scripted lines and a captured console, as
    // in the tests, has nothing to poll at any of its waits.
    const bool any = (timeout > 0 || has_host_descriptors()) && wait_for_descriptors(timeout);
    // Counted from the wait's end: the descriptors were watched until then,
    // and the boundaries that follow a wake need not poll them again.
    impl_->last_host_poll = clock_.clock_now();
    return any;
}

// What the UARTs shifted out since the last write leaves in one write: at
// once on an unpaced line, and with lean wakes on a paced one when its
// batch or its burst has ended.
void Machine::flush_lines() {
    const bool paced_due = !clock_.paced_unwritten() || clock_.paced_write_due();
    for (auto& l : impl_->lines) {
        if (l && (paced_due || !l->paced())) l->flush();
    }
    if (paced_due && clock_.paced_unwritten()) clock_.paced_written();
}

// When the host must wake for the events; in a paced burst's first batch
// also when it next looks for the burst's end (next_burst_end_look).
nanoseconds Machine::next_wake_time() const {
    const nanoseconds wake = clock_.next_wake_time();
    if (!clock_.in_first_batch() || !clock_.transmitting()) return wake;
    const nanoseconds look = next_burst_end_look();
    return wake < 0 ? look : std::min(wake, look);
}

// When the transmitters would be empty if the program sent nothing more,
// as only the interrupt routine, run at a frame's end, finds out whether
// more follows; but no sooner than burst_end_look_frames frames from now,
// nor than half the burst's age (at most a quarter of a batch): a key's
// answer is written within a frame or two of its end, and a long burst's
// first batch costs a few wakes, not one every other frame.
nanoseconds Machine::next_burst_end_look() const {
    nanoseconds empty_at = -1;
    nanoseconds frame = batch_interval;
    for (const auto& uart : uarts_) {
        const nanoseconds uart_empty_at = uart->transmitter_empty_at();
        if (uart_empty_at < 0) continue;
        empty_at = std::max(empty_at, uart_empty_at);
        frame = std::min(frame, uart->frame_time());
    }
    const nanoseconds t = now();
    const nanoseconds age = t - clock_.burst_start();
    const nanoseconds gap = std::max(burst_end_look_frames * frame, std::min(age / 2, batch_interval / 4));
    return std::max(empty_at, t + gap);
}

bool Machine::has_host_descriptors() const {
    if (console_->poll_fd() >= 0) return true;
    for (const auto& l : impl_->lines) {
        if (l && l->poll_fd() >= 0) return true;
    }
    return false;
}

namespace {

constexpr int console_slot = 0;
constexpr int request_slot = 1;
constexpr int first_line_slot = 2;
// Machine::Impl::wait_set before the first wait, and when there can be none.
constexpr int no_wait_set_yet = -1;
constexpr int no_wait_set = -2;

// Timed to the nanosecond: a frame at 57600 bit/s is 174 us, and a wait
// rounded up to the next millisecond would cost most of six.
timespec wait_limit(nanoseconds timeout) {
    const nanoseconds bounded = std::clamp<nanoseconds>(timeout, 0, seconds(60));
    return {static_cast<time_t>(bounded / seconds(1)), static_cast<long>(bounded % seconds(1))};
}

}  // namespace

void Machine::list_wait_slots(wait_slots& slots) const {
    slots.fd[console_slot] = console_->poll_fd();
    slots.events[console_slot] = POLLIN;
    // Simulated time sleeps in no poll() a request could come during.
    slots.fd[request_slot] = options_.simulated_time ? -1 : termination_wake_fd();
    slots.events[request_slot] = POLLIN;
    for (int i = 0; i < 4; ++i) {
        const Line* l = impl_->lines[i].get();
        const int slot = first_line_slot + i;
        slots.fd[slot] = l ? l->poll_fd() : -1;
        // Polled for nothing, a hung-up socket would still wake every wait.
        slots.events[slot] = static_cast<short>((l && l->wants_input() ? POLLIN : 0) |
                                                (l && l->output_pending() ? POLLOUT : 0));
    }
}

// Lets the owner of a slot whose descriptor is ready take what it has.
void Machine::service_slot(int slot) {
    if (slot == console_slot) {
        console_->service();
    } else if (slot == request_slot) {
        drain(termination_wake_fd());
    } else {
        impl_->lines[slot - first_line_slot]->service();
    }
}

bool Machine::wait_for_descriptors(nanoseconds timeout) {
    wait_slots slots;
    list_wait_slots(slots);
    resting_ = false;
    if (!options_.simulated_time && watch_in_set(slots)) return wait_in_set(timeout);
    pollfd fds[wait_slots::count];
    int slot_of[wait_slots::count];
    int count = 0;
    for (int slot = 0; slot < wait_slots::count; ++slot) {
        if (slots.fd[slot] < 0 || slots.events[slot] == 0) continue;
        slot_of[count] = slot;
        fds[count++] = {slots.fd[slot], slots.events[slot], 0};
    }
    const timespec limit = wait_limit(timeout);
    if (ppoll(fds, static_cast<nfds_t>(count), &limit, nullptr) <= 0) return false;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        if (!fds[i].revents) continue;
        any = true;
        service_slot(slot_of[i]);
    }
    return any;
}

// On the real clock the descriptors wait in one epoll set, changed only
// when what a slot watches changes: ppoll looked at each of them at every
// wait, and a terminal costs more to look at (the tty layer flushes its
// input work and takes its locks) than the rest of a wake-up together.
// False when the set cannot be made to watch them, to poll them directly.
bool Machine::watch_in_set(const wait_slots& wanted) {
    if (impl_->wait_set == no_wait_set_yet) {
        const int set = epoll_create1(EPOLL_CLOEXEC);
        impl_->wait_set = set >= 0 ? set : no_wait_set;
    }
    if (impl_->wait_set < 0) return false;
    const auto wanted_elsewhere = [&wanted](int slot, int fd) {
        for (int other = 0; other < wait_slots::count; ++other) {
            if (other != slot && wanted.fd[other] == fd && wanted.events[other] != 0) return true;
        }
        return false;
    };
    for (int slot = 0; slot < wait_slots::count; ++slot) {
        const int fd = wanted.events[slot] != 0 ? wanted.fd[slot] : -1;
        const short events = fd >= 0 ? wanted.events[slot] : 0;
        int& watched_fd = impl_->watched.fd[slot];
        short& watched_events = impl_->watched.events[slot];
        if (fd == watched_fd && events == watched_events) continue;
        // A descriptor closed meanwhile has left the set by itself, and its
        // number may be another slot's now.
        if (watched_fd >= 0 && !wanted_elsewhere(slot, watched_fd))
            epoll_ctl(impl_->wait_set, EPOLL_CTL_DEL, watched_fd, nullptr);
        watched_fd = -1;
        watched_events = 0;
        if (fd < 0) continue;
        epoll_event watch{};
        watch.events = static_cast<std::uint32_t>(events);
        watch.data.u32 = static_cast<std::uint32_t>(slot);
        // Still there under the slot that watched it before, it moves here.
        if (epoll_ctl(impl_->wait_set, EPOLL_CTL_ADD, fd, &watch) != 0 &&
            !(errno == EEXIST && epoll_ctl(impl_->wait_set, EPOLL_CTL_MOD, fd, &watch) == 0))
            return false;
        watched_fd = fd;
        watched_events = events;
    }
    return true;
}

bool Machine::wait_in_set(nanoseconds timeout) {
    epoll_event ready[wait_slots::count];
    const timespec limit = wait_limit(timeout);
    const int count = epoll_pwait2(impl_->wait_set, ready, wait_slots::count, &limit, nullptr);
    if (count < 0 && errno == ENOSYS) {
        // A kernel older than the call: the waits poll directly from now on.
        close(impl_->wait_set);
        impl_->wait_set = no_wait_set;
    }
    for (int i = 0; i < count; ++i)
        service_slot(static_cast<int>(ready[i].data.u32));
    return count > 0;
}

// ---- the instruction boundary ----

// Most boundaries find no event due and, on simulated time, no host to
// poll: they pass here with a few comparisons, before any function that
// needs a frame of its own.
bool Machine::catch_up() {
    if (!options_.simulated_time) poll_host_when_due();
    const bool look = doorbell_ || !lines_quiet_;
    doorbell_ = false;
    const bool news = look && update_devices();
    const nanoseconds first_event_at = clock_.next_event_time();
    const bool event_due = first_event_at >= 0 && first_event_at <= now() && !clock_.running_events();
    const bool delivered = event_due && run_due_events();
    resting_ = !news && may_rest();
    rest_left_ = boundaries_per_look;
    return delivered;
}

// Only a line that tells its news, and rings when it comes, lets the
// machine stop looking at it. Simulated time stands still between
// boundaries, so there the rest lasts until something moves; the real
// clock moves on, so there it lasts a few boundaries. While late events
// are caught up the time stands at the one being run, so the boundaries
// of the routines it leads to rest too while no other event is due by
// then; the catch-up's own end decides the rest anew.
bool Machine::may_rest() const {
    if (clock_.running_events()) return false;
    const nanoseconds first_event_at = clock_.next_event_time();
    if (clock_.catching_up()) return first_event_at < 0 || first_event_at > now();
    if (!options_.simulated_time) return true;
    return first_event_at < 0 || first_event_at > clock_.simulated();
}

void Machine::poll_host_when_due() {
    if (clock_.catching_up() || clock_.clock_now() - impl_->last_host_poll < host_poll_interval) return;
    flush_lines();
    poll_host(0);
}

void Machine::take_termination_request_now() {
    if (take_termination_request()) exit(0);
}

bool Machine::deliver_interrupts() {
    bool delivered = false;
    while (interrupt_flag_ && pic_->eligible_request() >= 0) {
        int number = pic_->acknowledge();
        interrupt_handler handler = impl_->vectors[number];
        // As the CPU does on entry; IRET gives the flag back.
        interrupt_flag_ = false;
        ++interrupt_depth_;
        if (handler) {
            handler();
        } else {
            pic_->write(0, PIC_NONSPECIFIC_EOI);
        }
        --interrupt_depth_;
        interrupt_flag_ = true;
        delivered = true;
    }
    return delivered;
}

// ---- waiting ----

void Machine::check_time_limit(nanoseconds t) {
    if (options_.time_limit < 0 || t <= options_.time_limit) return;
    clock_.set_simulated(options_.time_limit);
    if (options_.exit_throws) throw time_limit_reached{options_.time_limit};
    std::fputs("simulated time limit reached\n", stderr);
    exit(TIME_LIMIT_STATUS);
}

void Machine::idle_until(nanoseconds deadline) {
    const bool delivered_late = catch_up();
    if (deliver_interrupts() || delivered_late) return;
    flush_lines();
    nanoseconds wake = deadline;
    const nanoseconds next = next_wake_time();
    if (next >= 0 && next < wake) wake = next;
    if (options_.simulated_time) {
        // Real descriptors attached to a simulated machine still get read.
        poll_host(0);
        if (wake > clock_.simulated()) {
            check_time_limit(wake);
            clock_.set_simulated(wake);
            resting_ = false;
        }
    } else {
        poll_host(wake - now());
    }
    boundary();
}

void Machine::wait_until(nanoseconds deadline) {
    while (now() < deadline)
        idle_until(deadline);
    boundary();
}

void Machine::wait_for_interrupt() {
    idle_until(idle_deadline());
}

// A program that waits for a key reads the time of day only to count the
// seconds of its inactivity limit; nothing else it could observe changes
// without a key, a line's news or an event ending the wait.
nanoseconds Machine::idle_deadline() {
    if (!lean_wakes()) return now() + timer_tick;
    const bool counting = time_of_day_read_;
    time_of_day_read_ = false;
    return counting ? next_second_of_day() : now() + longest_idle;
}

void Machine::stall(nanoseconds duration) {
    check_time_limit(clock_.simulated() + duration);
    clock_.set_simulated(clock_.simulated() + duration);
    resting_ = false;
}

// ---- CPU ----

std::uint8_t Machine::in(std::uint16_t port) {
    ++port_accesses_;
    if (port == PIC_COMMAND_PORT || port == PIC_DATA_PORT) return pic_->read(port - PIC_COMMAND_PORT);
    for (int i = 0; i < 4; ++i) {
        int offset = port - com_ports[i].base;
        if (offset >= 0 && offset < uart_registers) return uarts_[i]->read(offset);
    }
    return 0xFF;
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
    ++port_accesses_;
    if (port == PIC_COMMAND_PORT || port == PIC_DATA_PORT) {
        pic_->write(port - PIC_COMMAND_PORT, value);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        int offset = port - com_ports[i].base;
        if (offset >= 0 && offset < uart_registers) {
            uarts_[i]->write(offset, value);
            if (uarts_[i]->poll_due()) {
                resting_ = false;
                lines_quiet_ = false;
            }
            return;
        }
    }
}

interrupt_handler Machine::vector(int number) const {
    return impl_->vectors[number & 0xFF];
}

void Machine::set_vector(int number, interrupt_handler handler) {
    impl_->vectors[number & 0xFF] = handler;
}

// ---- ending ----

void Machine::at_exit(std::function<void()> hook) {
    impl_->exit_hooks.push_back(std::move(hook));
}

void Machine::run_exit_hooks() {
    while (!impl_->exit_hooks.empty()) {
        std::function<void()> hook = std::move(impl_->exit_hooks.back());
        impl_->exit_hooks.pop_back();
        hook();
    }
}

void Machine::exit(int status) {
    for (auto& uart : uarts_)
        uart->flush_transmitter();
    run_exit_hooks();
    console_->restore();
    if (options_.exit_throws) throw program_exited{status};
    std::fflush(nullptr);
    std::exit(status);
}

// ---- the current machine ----

Machine* current_machine = nullptr;

namespace {
// Owns the current machine; at the process's end the machine goes (its
// exit hooks still find it current) and then stops being current.
struct machine_owner {
    std::unique_ptr<Machine> machine;
    ~machine_owner() {
        machine.reset();
        current_machine = nullptr;
    }
};

machine_owner& owner() {
    static machine_owner owned;
    return owned;
}
}  // namespace

Machine& make_current_machine() {
    install_machine(make_machine());
    return *current_machine;
}

std::unique_ptr<Machine> install_machine(std::unique_ptr<Machine> m) {
    std::unique_ptr<Machine> previous = std::move(owner().machine);
    owner().machine = std::move(m);
    current_machine = owner().machine.get();
    return previous;
}

}  // namespace host
