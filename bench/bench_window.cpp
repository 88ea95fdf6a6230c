// What a full redraw of the file window costs a caller: a document of 50
// lines of 80 characters drawn from the top, sent through the driver over
// a 2400 bit/s line on simulated time. Prints the bytes sent, the time the
// line takes to carry them (what the sysop waits), and the host CPU time
// one redraw takes on the local console.
//
// Usage: bench_window
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "door/door.h"
#include "editor/ornavel.h"
#include "tests/support/reread_drop_file.h"
#include "tests/support/sim_pc.h"

namespace {

void fill_document() {
    for (int slot = 0; slot < DOC_SLOTS; ++slot) {
        std::strcpy(disp_file[slot].line, END_MARKER);
    }
    for (int slot = 1; slot <= DOC_LINES; ++slot) {
        std::string text;
        while (text.size() < 80) {
            text += static_cast<char>('A' + (slot + text.size()) % 26);
        }
        std::strcpy(disp_file[slot].line, text.c_str());
    }
}

// Runs until the driver's ring and the UART are empty and the line has
// been quiet for a while; returns the time the last byte arrived.
host::nanoseconds wait_for_line_to_settle(sim::SimPC& pc, sim::ScriptedLine& caller) {
    std::size_t seen = caller.sent().size();
    host::nanoseconds last_byte = pc.now();
    host::nanoseconds quiet_since = pc.now();
    while (pc.now() - quiet_since < host::milliseconds(100)) {
        pc.advance(host::milliseconds(1));
        if (caller.sent().size() != seen) {
            seen = caller.sent().size();
            last_byte = pc.now();
            quiet_since = pc.now();
        }
    }
    return last_byte;
}

void over_the_line() {
    sim::SimPC pc;
    pc.write_file("door.sav", "COM1:\r\n2400\r\n");
    reread_drop_file();
    sim::ScriptedLine& caller = pc.line(1);
    com1.setPort(1);
    com1.asynchInit();
    com1.setBaud(Node1.get_baud());
    fill_document();

    caller.clear_sent();
    const host::nanoseconds start = pc.now();
    pc.run([] { display_file(1, 1, 3); });
    const host::nanoseconds end = wait_for_line_to_settle(pc, caller);
    com1.asynchReset();

    const double seconds = static_cast<double>(end - start) / 1e9;
    std::printf("window full redraw, 19 rows of 80 characters\t%zu\tbytes\n", caller.sent().size());
    std::printf("window full redraw at 2400 bit/s\t%.2f\ts on the line\n", seconds);
}

void on_the_local_console() {
    sim::SimPC pc;
    reread_drop_file();
    fill_document();
    constexpr int redraws = 2000;
    const auto start = std::chrono::steady_clock::now();
    pc.run([] {
        for (int n = 0; n < redraws; ++n) {
            display_file(1, 1, 3);
        }
    });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double micros = std::chrono::duration<double, std::micro>(elapsed).count() / redraws;
    std::printf("window full redraw, host CPU (captured console)\t%.1f\tus\n", micros);
}

}  // namespace

int main() {
    over_the_line();
    on_the_local_console();
    return 0;
}
