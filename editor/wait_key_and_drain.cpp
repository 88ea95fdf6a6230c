// Waiting for "any key" when the key may be a sequence: a remote cursor key
// or a local extended key must not leave bytes behind for the next prompt.
#include "door/door.h"
#include "editor/ornavel.h"

void wait_key_and_drain() {
    do {
        key_in();
        settling_pause();
    } while (key_pending());
}
