// The virtual PC's clock and the events its devices schedule on it: a
// UART's frame ends and character time-out, the console's escape
// time-out, and what a test scripts. The machine owns one, runs its
// events at instruction boundaries and moves simulated time on when the
// program waits; a device needs nothing else of the machine.
//
// Time runs either on the host's monotonic clock (production) or on
// simulated time (tests), which stands still until the machine moves it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace host {

// Machine time: nanoseconds since the machine was built.
using nanoseconds = std::int64_t;
constexpr nanoseconds milliseconds(std::int64_t ms) {
    return ms * 1'000'000;
}
constexpr nanoseconds seconds(std::int64_t s) {
    return s * 1'000'000'000;
}

// Lean wakes: a paced line's transmit frames wake the host at most this
// often (or once a frame, where a frame is longer); each wake sends every
// byte whose frame has ended by then in one write. A burst that ends within
// its first batch (a key's answer) is written when its last frame ends.
constexpr nanoseconds batch_interval = milliseconds(4);

class EventClock {
public:
    using event_id = std::uint64_t;

    // `lean_wakes`: batched events wake the host in batches (see
    // schedule_batched).
    EventClock(bool simulated_time, bool lean_wakes);
    EventClock(const EventClock&) = delete;
    EventClock& operator=(const EventClock&) = delete;

    // The time as the devices see it: while late events are caught up, the
    // time of the one being run, so that what it starts (the next frame)
    // and the interrupt routines it leads to see the moment it was due, not
    // the moment the host woke.
    nanoseconds now() const;
    // The clock itself: the host's monotonic clock since the start, or the
    // simulated time.
    nanoseconds clock_now() const;
    // Simulated time only: the clock reads `t` from now on.
    void set_simulated(nanoseconds t) { simulated_ = t; }
    nanoseconds simulated() const { return simulated_; }

    // Runs `callback` when the clock reaches `at` (at once, on the next
    // boundary, when `at` has passed). Events at the same time run in the
    // order they were scheduled. Callbacks may schedule further events but
    // must not call the program.
    event_id schedule(nanoseconds at, std::function<void()> callback);
    // The same for an event nobody outside the machine sees happen before
    // the host's next write: a paced transmit frame's end. With lean wakes
    // it wakes the host in batches (batch_interval), and runs late at the
    // time it was due, as every event that fell due during a wait does.
    event_id schedule_batched(nanoseconds at, std::function<void()> callback);
    // Cancels an event that has not run yet; unknown ids are ignored.
    void cancel(event_id id);
    // The time of the earliest scheduled event, or -1 when none is.
    nanoseconds next_event_time() const { return first_event_at_; }
    // When the host must wake for the events: with lean wakes a batched
    // event waits for the end of its batch, where the frames that ended
    // unwritten leave too. -1: no event.
    nanoseconds next_wake_time() const;

    // ---- lean wakes: the paced burst being sent ----
    // A burst runs from a batched event scheduled with none pending and
    // every earlier one written, until its last frame is written. Its
    // batches are counted on the line's timeline, from the times they were
    // planned to end, not from the host's late wakes.
    // Batched events are pending: a paced frame is being shifted out.
    bool transmitting() const { return batched_pending_ > 0; }
    // The burst is in its first batch, where the host looks for its end.
    bool in_first_batch() const { return first_batch_; }
    nanoseconds burst_start() const { return burst_start_; }
    // Batched events ran since the last paced write, and the write is due:
    // their batch has ended, or in its first batch the burst has.
    bool paced_unwritten() const { return paced_unwritten_; }
    bool paced_write_due() const;
    // The paced lines were written: a burst that goes on does so in the
    // next batch, one that has ended leaves the next to begin afresh.
    void paced_written();

    // `*resting` is cleared when an event is scheduled to run at once: the
    // machine's next boundary must then look at the events (null: nobody
    // is told).
    void set_rest_flag(bool* resting) { resting_ = resting; }

    // Runs every event that is due, in time order, each at the time it was
    // due. After each, `settle` runs while the event still counts as
    // running (not after a batched event: a transmit frame's end brings the
    // devices no news from outside), then `deliver`, whose interrupt
    // routines' boundaries may run the events that are due at that time in
    // turn.
    template <typename Settle, typename Deliver>
    void run_due(Settle settle, Deliver deliver);
    // An event is running, or its device being settled.
    bool running_events() const { return running_events_; }
    // Late events are being caught up (now() is the time of one).
    bool catching_up() const { return catching_up_at_ >= 0; }

private:
    // Only a handful of events are ever pending (a frame each way and a
    // timeout per UART, the console's and the tests' own), so a short
    // vector kept in order costs less than a tree, and once it has grown,
    // scheduling allocates nothing. The next event is the last one, so
    // that running it moves no other.
    struct scheduled_event {
        nanoseconds at;
        event_id id;
        std::function<void()> callback;
        bool batched;
    };

    event_id add_event(nanoseconds at, std::function<void()> callback, bool batched);
    void note_first_event();
    std::function<void()> take_due(nanoseconds target, nanoseconds outer, bool& batched);

    bool simulated_time_;
    bool lean_wakes_;
    nanoseconds origin_ = 0;     // production: monotonic clock at start
    nanoseconds simulated_ = 0;  // simulated clock
    nanoseconds catching_up_at_ = -1;
    std::vector<scheduled_event> events_;  // latest first; at one time, the last scheduled first
    event_id next_event_id_ = 1;
    bool running_events_ = false;
    nanoseconds first_event_at_ = -1;  // the earliest event's time, -1: none
    // Lean wakes: the burst's batch ends at next_batch_, and batched events
    // wake the host no earlier.
    nanoseconds next_batch_ = -1;
    nanoseconds burst_start_ = 0;
    bool first_batch_ = false;
    bool paced_unwritten_ = false;
    int batched_pending_ = 0;
    bool* resting_ = nullptr;
};

template <typename Settle, typename Deliver>
void EventClock::run_due(Settle settle, Deliver deliver) {
    const nanoseconds target = now();
    const nanoseconds outer = catching_up_at_;
    bool batched = false;
    while (std::function<void()> callback = take_due(target, outer, batched)) {
        running_events_ = true;
        callback();
        if (!batched) settle();
        running_events_ = false;
        deliver();
    }
    catching_up_at_ = outer;
}

}  // namespace host
