// The screen calls of platform/console.h on the virtual PC (the keys are
// in keyboard.cpp). Every call is an instruction boundary.
#include "platform/console.h"

#include "platform/host/console/console_device.h"
#include "platform/host/pc/machine.h"

void console_write(const char* bytes, std::size_t count) {
    host::Machine& m = host::machine();
    m.boundary();
    m.console().write(bytes, count);
}

void error_write(const char* bytes, std::size_t count) {
    host::Machine& m = host::machine();
    m.boundary();
    m.console().write_error(bytes, count);
}

bool screen_fits() {
    host::Machine& m = host::machine();
    m.boundary();
    return m.console().screen_fits();
}
