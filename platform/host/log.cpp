// The sysop's log on the host: the file ORNAVEL_LOG names, shared with the
// messages of the error stream (console_device.cpp).
#include "platform/log.h"

#include <cstring>

#include "platform/host/console/console_device.h"
#include "platform/host/lines/wiring.h"
#include "platform/host/pc/machine.h"

void log_line(const char* text) {
    host::machine().console().write_log_line(text, std::strlen(text));
}

const char* port_wiring(int port) {
    return host::wiring_of(port);
}
