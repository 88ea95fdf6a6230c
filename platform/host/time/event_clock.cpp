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
    // A frame on idle transmitters, with every frame before it written,
    // begins a burst: what the line carries in its first batch leaves in
    // one write at the batch's end, or at the burst's end when sooner.
    if (batched && lean_wakes_ && batched_pending_ == 0 && !paced_unwritten_) {
        burst_start_ = t;
        next_batch_ = t + batch_interval;
        first_batch_ = true;
    }
    if (batched) ++batched_pending_;
    if (at <= t && resting_ != nullptr) *resting_ = false;
    return id;
}

void EventClock::cancel(event_id id) {
    auto& events = events_;
    auto found = std::find_if(events.begin(), events.end(),
                              [id](const scheduled_event& e) { return e.id == id; });
    if (found == events.end()) return;
    if (found->batched) --batched_pending_;
    events.erase(found);
    note_first_event();
}

void EventClock::note_first_event() {
    first_event_at_ = events_.empty() ? -1 : events_.back().at;
}

nanoseconds EventClock::next_wake_time() const {
    if (!lean_wakes_) return first_event_at_;
    nanoseconds wake = paced_unwritten_ ? next_batch_ : -1;
    for (const scheduled_event& e : events_) {
        const nanoseconds at = e.batched ? std::max(e.at, next_batch_) : e.at;
        if (wake < 0 || at < wake) wake = at;
    }
    return wake;
}

bool EventClock::paced_write_due() const {
    return paced_unwritten_ && (now() >= next_batch_ || (first_batch_ && !transmitting()));
}

void EventClock::paced_written() {
    paced_unwritten_ = false;
    first_batch_ = false;
    const nanoseconds t = now();
    if (!transmitting() || next_batch_ > t) return;
    next_batch_ += batch_interval;
    // A host that slept through whole batches starts afresh.
    if (next_batch_ <= t) next_batch_ = t + batch_interval;
}

// Takes the earliest event when it is due by `target` (none: an empty
// callback) and makes its time the present, never earlier than `outer`,
// the time of an event being caught up around it; `batched` says whether
// it was a batched one.
std::function<void()> EventClock::take_due(nanoseconds target, nanoseconds outer, bool& batched) {
    if (events_.empty() || events_.back().at > target) return {};
    const nanoseconds at = events_.back().at;
    batched = events_.back().batched;
    if (batched) {
        --batched_pending_;
        paced_unwritten_ = lean_wakes_;
    }
    std::function<void()> callback = std::move(events_.back().callback);
    events_.pop_back();
    note_first_event();
    catching_up_at_ = std::max(at, outer);
    return callback;
}

}  // namespace host
