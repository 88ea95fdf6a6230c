// Time of day and delays, on the machine's clock so that tests on
// simulated time see them too.

#include "platform/host/pc/machine.h"
#include "platform/os_services.h"

using namespace host;

time_of_day get_time_of_day() {
    machine().boundary();
    return machine().read_time_of_day();
}

void delay(unsigned ms) {
    machine().boundary();
    machine().wait_until(machine().now() + milliseconds(ms));
}

void delay_us(unsigned us) {
    machine().boundary();
    machine().wait_until(machine().now() + static_cast<nanoseconds>(us) * 1000);
}

bool delay_us_until(bool (*ready)(), unsigned us) {
    Machine& m = machine();
    m.boundary();
    const nanoseconds deadline = m.now() + static_cast<nanoseconds>(us) * 1000;
    while (!ready()) {
        if (m.now() >= deadline) return false;
        m.idle_until(deadline);
    }
    return true;
}
