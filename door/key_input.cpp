// DOOR: key input from both sides of the line, and the inactivity limit.
#include "door/door.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/os_services.h"

namespace {

constexpr long SECONDS_PER_DAY = 24L * 3600L;
constexpr long INACTIVITY_LIMIT = 300;

[[noreturn]] void end_for_inactivity() {
    inactivity_exit();
    log_session_end("inactivity");
    if (Node1.get_port() != 0) {
        com1.asynchReset();
    }
    program_exit(0);
}

// A caller who hangs up leaves nobody to see a closing screen, and the
// node must be freed for the next call.
bool caller_hung_up() {
    return Node1.get_port() != 0 && com1.carrierLost();
}

}  // namespace

long seconds_of_day_now() {
    const time_of_day time = get_time_of_day();
    return time.hours * 3600L + time.minutes * 60L + time.seconds;
}

// Taken modulo a day, so that a wait running past midnight still counts up.
long seconds_since(long start) {
    long elapsed = (seconds_of_day_now() - start) % SECONDS_PER_DAY;
    return elapsed < 0 ? elapsed + SECONDS_PER_DAY : elapsed;
}

void end_at_once(const char* reason) {
    log_session_end(reason);
    if (Node1.get_port() != 0) {
        com1.flushOutBuf();
        com1.asynchReset();
    }
    program_exit(0);
}

bool key_pending() {
    return key_waiting() || com1.inCount() != 0;
}

// A byte from the caller wins over a local key waiting at the same time;
// the local byte is read and dropped so that it cannot come back later.
char key_in() {
    long start = seconds_of_day_now();
    for (;;) {
        if (seconds_since(start) > INACTIVITY_LIMIT) {
            end_for_inactivity();
        }
        if (caller_hung_up()) {
            end_at_once("hang-up");
        }
        if (key_pending()) {
            break;
        }
        wait_for_interrupt();
    }
    char local = 0;
    if (key_waiting()) {
        local = static_cast<char>(read_key());
    }
    if (com1.inCount() != 0) {
        return com1.inCh();
    }
    return local;
}
