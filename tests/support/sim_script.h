// The script of a whole simulated run of a program: the start time, the
// COM ports with a scripted line, and timed console keys, line bytes and
// carrier changes. sim::run_program writes it; the simulated machine of
// the program under test (tests/sim_program/sim_machine.cpp) reads it.
//
// As text, one item a line; times in nanoseconds of machine time, bytes in
// hex ("-" for none):
//     start 23:58:00
//     limit 3600000000000
//     fifo 1
//     attach 1 carrier 1 paced 1
//     type 500000000 1b5b41
//     press 0 0048
//     line 1 2000000000 41545a0d
//     carrier 1 9000000000 0
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host/pc/machine.h"
#include "platform/os_services.h"

namespace sim {

struct run_script {
    enum class kind { type, press, line, carrier };
    struct event {
        kind what;
        host::nanoseconds at;
        int com = 0;        // line, carrier
        std::string bytes;  // type, press, line
        bool on = false;    // carrier
    };
    struct port {
        int com;
        bool carrier = true;
        bool paced = true;
    };

    time_of_day start_time{0, 0, 0, 0};
    host::nanoseconds time_limit = host::seconds(60 * 60);
    bool fifo_left_on = false;
    std::vector<port> ports;
    std::vector<event> events;

    std::string to_text() const;
    // Reads a script; false, with `error` naming the bad line, when the text
    // is not one.
    static bool parse(std::string_view text, run_script& script, std::string& error);
};

}  // namespace sim
