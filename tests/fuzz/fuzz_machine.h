// What every fuzz target shares: a fresh virtual PC on simulated time for
// each input, the editor's state as the program starts with it, a run of a
// piece of the program that ends once it has used up the keys, and the
// invariants that no input may break. A broken invariant aborts, which
// libFuzzer reports with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "editor/ornavel.h"
#include "platform/host/console/console_device.h"
#include "platform/host/pc/machine.h"
#include "tests/editor/editor_invariants.h"
#include "tests/editor/editor_start_state.h"
#include "tests/support/screen.h"
#include "tests/support/sim_pc.h"

namespace fuzz {

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) {
        broken(what);
    }
}

// A text field of width N is terminated within its width.
template <std::size_t N>
void require_terminated(const char (&field)[N], const char* name) {
    require(std::memchr(field, 0, N) != nullptr, name);
}

// A virtual PC whose program may run for at most a day of simulated time;
// a run that still waits then has hung.
inline sim::sim_options fuzz_options() {
    sim::sim_options options;
    options.start_time = {10, 0, 0, 0};
    options.time_limit = host::seconds(24 * 60 * 60);
    return options;
}

// Thrown into the program once it has used up the keys (see below).
struct keys_used_up {};

// True when nothing more can reach the program or is still on its way
// out: no local key, no byte still to arrive on COM1 or unread in the
// receive ring, an empty transmit ring, and the interrupt flag set (the
// program is neither inside the interrupt routine nor between a CLI and
// an STI).
inline bool all_quiet(sim::SimPC& pc) {
    host::Machine& machine = pc.machine();
    const auto* caller = static_cast<const sim::ScriptedLine*>(machine.line(1));
    return !machine.console().key_waiting() && (caller == nullptr || caller->waiting() == 0) &&
           com1.inCount() == 0 && com1.outCount() == 0 && machine.interrupt_flag();
}

// A program that has used up the keys waits for the next one until its
// 300-second inactivity limit ends it; on simulated time that still costs
// a pass of the key wait per 55 ms timer tick, most of a run. A watch on
// the machine ends the run instead once all has been quiet for 600 ms:
// longer than any pause the program makes (the settling pause between the
// bytes of a key, the modem's 500 ms), so the program stands where the
// limit would have ended it. A transmitter that never empties its ring is
// never quiet and still shows as a hang.
//
// The watch ends the run by throwing from a machine event, after which
// that machine runs no more events: a second run needs a new SimPC.
constexpr host::nanoseconds WATCH_STEP = host::milliseconds(100);
constexpr int QUIET_STEPS_TO_END = 6;

inline void watch_for_used_up_keys(sim::SimPC& pc, int quiet_steps = 0) {
    pc.machine().clock().schedule(pc.now() + WATCH_STEP, [&pc, quiet_steps] {
        const int quiet_now = all_quiet(pc) ? quiet_steps + 1 : 0;
        if (quiet_now == QUIET_STEPS_TO_END) {
            throw keys_used_up{};
        }
        watch_for_used_up_keys(pc, quiet_now);
    });
}

// Runs `program`; it must end through program_exit(0) or by returning.
inline void run_to_end(const std::function<void()>& program) {
    try {
        program();
    } catch (const host::program_exited& exited) {
        require(exited.status == 0, "the exit status is 0");
    } catch (const host::time_limit_reached&) {
        broken("the program ends by itself once the keys run out");
    }
}

// Runs `program` until it has used up the keys, or it ends as above.
inline void run_until_keys_used_up(sim::SimPC& pc, const std::function<void()>& program) {
    watch_for_used_up_keys(pc);
    try {
        run_to_end(program);
    } catch (const keys_used_up&) {
    }
}

// The editor's globals as they stand when the program starts, and the
// receive ring empty: keys a caller sent that the last input's run left
// unread would otherwise be the first keys of this one, and a failing
// input would not fail again on its own.
inline void reset_editor() {
    com1.flushInBuf();
    reset_editor_to_start();
}

inline void require_none_broken(const char* broken_invariant) {
    if (broken_invariant != nullptr) {
        broken(broken_invariant);
    }
}

// Where the last screen starts: the last clear of `shown`, or its start.
// The search runs backwards through the C library, so that a long run costs
// no traced comparison per byte.
inline std::size_t last_clear(std::string_view shown) {
    constexpr std::string_view CLEAR = "\x1b[2J";
    std::size_t end = shown.size();
    while (const void* found = memrchr(shown.data(), CLEAR[0], end)) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - shown.data());
        if (shown.substr(at, CLEAR.size()) == CLEAR) return at;
        end = at;
    }
    return 0;
}

// True when the program ended inside the field editor, whose cursor is the
// field's: its prompt still stands on row 22 of the last screen. A closing
// message, when there is one, is among the last bytes written; searching
// only there keeps a long run from costing a traced memcmp per byte. Only
// the last screen is read back, from its clear, which homes the cursor as
// the PC's console does.
inline bool ended_in_field_editor(const std::string& output) {
    constexpr std::size_t CLOSING_TAIL = 128;
    const std::size_t tail = output.size() > CLOSING_TAIL ? output.size() - CLOSING_TAIL : 0;
    const std::string_view shown = std::string_view(output).substr(0, output.find("\x1b[2JProgram terminated",
                                                                                  tail));
    support::Screen screen;
    screen.feed("\x1b[H");
    screen.feed(shown.substr(last_clear(shown)));
    return screen.row(22).rfind(" Edit the", 0) == 0;
}

// `output`: everything the run sent (the local console's output). The
// screen is read back only for a position that does not hold, which is
// rare and costs far less than reading it after every input.
inline void check_editor(const std::string& output) {
    require_none_broken(editor_invariants::broken_in_document());
    const char* broken_position = editor_invariants::broken_in_position();
    if (broken_position != nullptr && !ended_in_field_editor(output)) {
        broken(broken_position);
    }
    require_none_broken(editor_invariants::broken_in_names());
}

// Keys from the fuzzer's input: the first byte says which side of the line
// they come from, the rest are the key bytes.
struct key_stream {
    bool remote;
    std::string_view keys;
};

inline key_stream keys_of(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return {false, {}};
    }
    return {(data[0] & 1) != 0, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)};
}

// Hands `keys` to the program: pressed on the local keyboard, or sent by a
// caller on COM1 at 2400 bit/s with the driver opened as start-up opens it.
inline void deliver(sim::SimPC& pc, const key_stream& stream, std::string_view before) {
    if (!stream.remote) {
        pc.press(before);
        pc.press(stream.keys);
        return;
    }
    sim::ScriptedLine& caller = pc.line(1);
    com1.setPort(1);
    com1.asynchInit();
    com1.setBaud(2400);
    caller.arrive(before);
    caller.arrive(stream.keys);
}

}  // namespace fuzz
