#include "tests/door/door_fixture.h"

#include <cstdio>
#include <memory>

namespace door_test {

namespace {

// No test waits longer than this; a wait that would pass it is a fault.
constexpr host::nanoseconds RUN_LIMIT = host::seconds(2 * 3600);

void empty_drop_file_record() {
    static_cast<door_file&>(Node1) = door_file{};
}

}  // namespace

std::string esc(const std::string& rest) {
    return "\x1b" + rest;
}

void DoorTest::SetUp() {
    start_machine({12, 0, 0, 0});
    empty_drop_file_record();
}

void DoorTest::TearDown() {
    if (line_ != nullptr) {
        com1.asynchReset();
        line_ = nullptr;
    }
    empty_drop_file_record();
    host::install_machine(nullptr);
}

void DoorTest::start_machine(time_of_day start) {
    host::machine_options options;
    options.simulated_time = true;
    options.start_time = start;
    options.exit_throws = true;
    options.time_limit = RUN_LIMIT;
    host::install_machine(std::make_unique<host::Machine>(options));
    line_ = nullptr;
}

void DoorTest::route_to(int com) {
    if (com == 0) {
        Node1.com_port[0] = '\0';
    } else {
        std::snprintf(Node1.com_port, sizeof Node1.com_port, "COM%d:", com);
    }
}

sim::ScriptedLine& DoorTest::open_port(int com) {
    auto line = std::make_unique<sim::ScriptedLine>();
    line->set_paced(false);
    line_ = line.get();
    machine().attach_line(com, std::move(line));
    route_to(com);
    com1.setPort(static_cast<unsigned char>(com));
    com1.asynchInit();
    com1.setBaud(2400);
    return *line_;
}

std::string DoorTest::line_output() {
    if (line_ == nullptr) {
        return {};
    }
    while (com1.outCount() > 0) {
        machine().wait_for_interrupt();
    }
    machine().wait_until(machine().now() + host::milliseconds(10));
    return line_->sent();
}

void DoorTest::let_bytes_arrive() {
    machine().wait_until(machine().now() + host::milliseconds(10));
}

}  // namespace door_test
