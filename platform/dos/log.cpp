// The sysop's log on DOS: a DOS node keeps none (the BBS writes its own),
// so what the door reports goes nowhere.
#include "platform/log.h"

void log_line(const char*) {}

// The door drives the PC's own UART for the port the drop file names.
const char* port_wiring(int) {
    return "the PC's UART";
}
