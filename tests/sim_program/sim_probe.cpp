// A small program for testing whole simulated runs: it is built like the
// door (a static object that uses the platform before main, busy waits
// through the platform) but does only this:
//   prints the time of day it starts at;
//   echoes every local key as "k<code>" and every byte from COM1 back to
//   COM1, polling the UART's registers, until the key 'q' (program_exit(3))
//   or 'r' (return from main with 0), or carrier loss on COM1 ("carrier
//   lost", program_exit(4)).
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/os_services.h"

namespace {

void say(const char* text) {
    console_write(text, std::strlen(text));
}

struct StartTime {
    time_of_day at;
    StartTime() : at(get_time_of_day()) {}
};
StartTime started;

constexpr std::uint16_t com1 = 0x3F8;

void open_com1() {
    outportb(com1 + 3, 0x83);
    outportb(com1 + 0, 48);  // 2400 bit/s
    outportb(com1 + 1, 0);
    outportb(com1 + 3, 0x03);
    outportb(com1 + 4, 0x03);
}

bool carrier() {
    return inportb(com1 + 6) & 0x80;
}

}  // namespace

int main() {
    char line[64];
    std::snprintf(line, sizeof line, "start %02d:%02d:%02d\n", started.at.hours, started.at.minutes,
                  started.at.seconds);
    say(line);
    open_com1();
    bool had_carrier = carrier();
    for (;;) {
        if (inportb(com1 + 5) & 0x01) outportb(com1, inportb(com1));
        if (had_carrier && !carrier()) {
            say("carrier lost\n");
            program_exit(4);
        }
        if (key_waiting()) {
            unsigned char key = read_key();
            std::snprintf(line, sizeof line, "k%d\n", key);
            say(line);
            if (key == 'q') program_exit(3);
            if (key == 'r') return 0;
        }
        wait_for_interrupt();
    }
}
