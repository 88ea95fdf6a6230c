// The keyboard calls of platform/console.h on the virtual PC. Every call is
// an instruction boundary, so a program polling the keyboard keeps its
// interrupts served.
#include "platform/console.h"

#include "platform/host/console/console_device.h"
#include "platform/host/pc/machine.h"

bool key_waiting() {
    host::Machine& m = host::machine();
    m.boundary();
    return m.console().key_waiting();
}

unsigned char read_key() {
    host::Machine& m = host::machine();
    m.boundary();
    while (!m.console().key_waiting())
        m.wait_for_interrupt();
    return m.console().take_key();
}
