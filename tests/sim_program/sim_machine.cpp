// The machine of a program built for whole simulated runs (ornavel_sim and
// the like): simulated time, captured console, scripted lines, all from
// the script named by ORNAVEL_SIM_SCRIPT. When the program ends, however it
// ends, the console output, error output and each line's sent bytes are
// written to the directory ORNAVEL_SIM_OUT: files console, errors, com1 to
// com4, and "end" holding the simulated time at the end in nanoseconds.
//
// Linking this object replaces the production make_machine(); the
// production program never contains it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/host/console/console_device.h"
#include "platform/host/pc/machine.h"
#include "tests/support/scripted_line.h"
#include "tests/support/sim_script.h"

namespace {

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "simulated machine: %s\n", why.c_str());
    std::_Exit(2);
}

std::string read_whole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) give_up(std::string("cannot read the script ") + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void schedule_event(host::Machine& m, const sim::run_script::event& e, sim::ScriptedLine* const lines[4]) {
    using kind = sim::run_script::kind;
    host::Console* console = &m.console();
    sim::ScriptedLine* line = e.com ? lines[e.com - 1] : nullptr;
    if ((e.what == kind::line || e.what == kind::carrier) && !line) {
        give_up("COM" + std::to_string(e.com) + " is used but not attached");
    }
    switch (e.what) {
    case kind::type: m.clock().schedule(e.at, [console, b = e.bytes] { console->type(b); }); break;
    case kind::press: m.clock().schedule(e.at, [console, b = e.bytes] { console->press(b); }); break;
    case kind::line: m.clock().schedule(e.at, [line, b = e.bytes] { line->arrive(b); }); break;
    case kind::carrier: m.clock().schedule(e.at, [line, on = e.on] { line->set_carrier(on); }); break;
    }
}

}  // namespace

namespace host {

std::unique_ptr<Machine> make_machine() {
    const char* script_path = std::getenv("ORNAVEL_SIM_SCRIPT");
    const char* out_dir = std::getenv("ORNAVEL_SIM_OUT");
    if (!script_path || !out_dir) give_up("ORNAVEL_SIM_SCRIPT and ORNAVEL_SIM_OUT must be set");
    sim::run_script script;
    std::string error;
    if (!sim::run_script::parse(read_whole(script_path), script, error)) give_up(error);

    machine_options options;
    options.simulated_time = true;
    options.start_time = script.start_time;
    options.time_limit = script.time_limit;
    options.uart_fifo_left_on = script.fifo_left_on;
    auto m = std::make_unique<Machine>(options);

    sim::ScriptedLine* lines[4] = {};
    for (const auto& p : script.ports) {
        auto line = std::make_unique<sim::ScriptedLine>();
        line->set_carrier(p.carrier);
        line->set_paced(p.paced);
        lines[p.com - 1] = line.get();
        m->attach_line(p.com, std::move(line));
    }
    for (const auto& e : script.events)
        schedule_event(*m, e, lines);

    Machine* raw = m.get();
    std::string dir = out_dir;
    m->at_exit([raw, dir, lines0 = lines[0], lines1 = lines[1], lines2 = lines[2], lines3 = lines[3]] {
        write_whole(dir + "/console", raw->console().output());
        write_whole(dir + "/errors", raw->console().errors());
        sim::ScriptedLine* all[4] = {lines0, lines1, lines2, lines3};
        for (int i = 0; i < 4; ++i) {
            if (all[i]) write_whole(dir + "/com" + std::to_string(i + 1), all[i]->sent());
        }
        write_whole(dir + "/end", std::to_string(raw->now()));
    });
    return m;
}

}  // namespace host
