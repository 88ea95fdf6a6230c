// platform/cpu.h on the virtual PC. Every call is an instruction boundary.
#include "platform/cpu.h"

#include "platform/host/pc/machine.h"

// The port is read before deliver_pending(), so nothing that call sets off can change the value
// returned.
std::uint8_t inportb(std::uint16_t port) {
    host::Machine& m = host::machine();
    m.boundary();
    std::uint8_t value = m.in(port);
    m.deliver_pending();
    return value;
}

void outportb(std::uint16_t port, std::uint8_t value) {
    host::Machine& m = host::machine();
    m.boundary();
    m.out(port, value);
    m.deliver_pending();
}

void disable() {
    host::Machine& m = host::machine();
    m.boundary();
    m.set_interrupt_flag(false);
}

// The flag goes up before the boundary, the reverse of disable(): the boundary here already runs
// with interrupts enabled, while in disable() it comes before they are masked, under the flag as
// it was.
void enable() {
    host::Machine& m = host::machine();
    m.set_interrupt_flag(true);
    m.boundary();
}

interrupt_handler getvect(int vector) {
    host::Machine& m = host::machine();
    m.boundary();
    return m.vector(vector);
}

void setvect(int vector, interrupt_handler handler) {
    host::Machine& m = host::machine();
    m.boundary();
    m.set_vector(vector, handler);
}

void wait_for_interrupt() {
    host::machine().wait_for_interrupt();
}
