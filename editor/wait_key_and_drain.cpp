// Waiting for "any key" when the key may be a sequence: a remote cursor key
// or a local extended key must not leave bytes behind for the next prompt.
#include "door/door.h"
#include "editor/ornavel.h"
#include "platform/dos.h"

void wait_key_and_drain() {
    const unsigned delay_time = settling_delay();
    do {
        key_in();
        delay(delay_time);
    } while (key_pending());
}
