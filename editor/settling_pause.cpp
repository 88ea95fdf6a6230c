// The pause between the bytes of a key sequence: long enough for the next
// byte of a key to arrive at the caller's line speed, short enough not to
// slow typing.
#include "door/door.h"
#include "editor/ornavel.h"
#include "platform/os_services.h"

namespace {

// The pause that suits a 2400 bit/s line, the slowest speed callers are
// commonly on; used when the drop file gives no speed to divide by.
constexpr unsigned NO_SPEED_DELAY_MS = 10;
constexpr unsigned MICROSECONDS_PER_MS = 1000;
// Above 24000 bit/s the division gives no pause at all, and the ESC of a
// cursor key would be judged alone while the rest of the key is still on
// the line, to be typed into the document. The caller's terminal sends a
// key's bytes together, so the next one is due within a frame; three
// frames leave room for the sender's own gaps and cost a fraction of a
// millisecond, not the whole one a fixed pause would.
constexpr unsigned long SEQUENCE_FRAMES = 3;
constexpr unsigned long BITS_PER_FRAME = 10;
constexpr unsigned long MICROSECONDS_PER_SECOND = 1000000;

unsigned settling_pause_us() {
    const unsigned baud = Node1.get_baud();
    if (baud == 0) {
        return NO_SPEED_DELAY_MS * MICROSECONDS_PER_MS;
    }
    const unsigned delay_time = 24000u / baud;
    if (delay_time > 0) {
        return delay_time * MICROSECONDS_PER_MS;
    }
    return static_cast<unsigned>(SEQUENCE_FRAMES * BITS_PER_FRAME * MICROSECONDS_PER_SECOND / baud);
}

bool caller_byte_waiting() {
    return com1.inCount() != 0;
}

}  // namespace

void settling_pause() {
    delay_us(settling_pause_us());
}

bool caller_byte_within_settling_pause() {
    return delay_us_until(caller_byte_waiting, settling_pause_us());
}
