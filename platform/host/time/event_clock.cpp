#include "platform/host/time/event_clock.h"

#include <time.h>

#include <algorithm>

namespace host {

namespace {

// Out of line: a sanitizer build gives any function that holds `ts` a
// checked stack frame, and every boundary on simulated time would pay for
// it where this is inlined.
[[gnu::noinline]] nanoseconds monotonic_clock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return seconds(ts.tv_sec) + ts.tv_nsec;
}

}  // namespace

EventClock::EventClock(bool simulated_time, bool lean_wakes)
    : simulated_time_(simulated_time), lean_wakes_(lean_wakes), origin_(monotonic_clock()) {}

nanoseconds EventClock::now() const {
    if (catching_up_at_ >= 0) return catching_up_at_;
    return clock_now();
}

nanoseconds EventClock::clock_now() const {
    if (simulated_time_) return simulated_;
    return monotonic_clock() - origin_;
}

EventClock::event_id EventClock::schedule(nanoseconds at, std::function<void()> callback) {
    return add_event(at, std::move(callback), false);
}

EventClock::event_id EventClock::schedule_batched(nanoseconds at, std::function<void()> callback) {
    return add_event(at, std::move(callback), true);
}

EventClock::event_id EventClock::add_event(nanoseconds at, std::function<void()> callback, bool batched) {
    event_id id = next_event_id_++;
    auto& events = events_;
    // Behind every event that runs before it: the earlier ones, and those
    // at the same time, which were scheduled first.
    auto before = std::find_if(events.rbegin(), events.rend(),
                               [at](const scheduled_event& e) { return e.at > at; });
    events.insert(before.base(), scheduled_event{at, id, std::move(callback), batched});
    note_first_event();
    const nanoseconds t = now();
    // The first frame of a burst opens a batch: what the line carries
    // within its interval leaves in one write at its end.
    if (batched && lean_wakes_ && next_batch_ <= t) next_batch_ = t + batch_interval;
    if (at <= t && resting_ != nullptr) *resting_ = false;
    return id;
}

void EventClock::cancel(event_id id) {
    auto& events = events_;
    auto found = std::find_if(events.begin(), events.end(),
                              [id](const scheduled_event& e) { return e.id == id; });
    if (found != events.end()) events.erase(found);
    note_first_event();
}

void EventClock::note_first_event() {
    first_event_at_ = events_.empty() ? -1 : events_.back().at;
}

nanoseconds EventClock::next_wake_time() const {
    if (!lean_wakes_) return first_event_at_;
    nanoseconds wake = -1;
    for (const scheduled_event& e : events_) {
        const nanoseconds at = e.batched ? std::max(e.at, next_batch_) : e.at;
        if (wake < 0 || at < wake) wake = at;
    }
    return wake;
}

// The frames that end within the next batch's interval wait for its end,
// and go out together.
void EventClock::open_batch_after(nanoseconds wake) {
    if (lean_wakes_ && wake >= next_batch_ && first_event_at_ >= 0 && first_event_at_ < wake + batch_interval)
        next_batch_ = wake + batch_interval;
}

// Takes the earliest event when it is due by `target` (none: an empty
// callback) and makes its time the present, never earlier than `outer`,
// the time of an event being caught up around it.
std::function<void()> EventClock::take_due(nanoseconds target, nanoseconds outer) {
    if (events_.empty() || events_.back().at > target) return {};
    const nanoseconds at = events_.back().at;
    std::function<void()> callback = std::move(events_.back().callback);
    events_.pop_back();
    note_first_event();
    catching_up_at_ = std::max(at, outer);
    return callback;
}

}  // namespace host
