/*
 * Gives each door test its own simulated PC and puts the program's global state back afterwards.
 * SetUp starts a machine and blanks the drop-file part of Node1; open_port then routes Node1 to a
 * COM port and brings com1 up on that machine's scripted line. A non-null line_ marks com1 as
 * opened, which line_output and TearDown go by.
 */
#include "tests/door/door_fixture.h"

#include <cstdio>

namespace door_test {

namespace {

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
    }
    empty_drop_file_record();
    line_ = nullptr;
    pc_.reset();
}

void DoorTest::start_machine(time_of_day start, bool lean_wakes) {
    // The old PC goes first: it puts back the machine it replaced.
    line_ = nullptr;
    // Without this reset, make_unique would build the new PC before the assignment destroyed the
    // old one.
    pc_.reset();
    pc_ = std::make_unique<sim::SimPC>(sim::sim_options{.start_time = start,
                                                        .time_limit = host::seconds(2 * 3600),
                                                        .lean_wakes = lean_wakes});
}

void DoorTest::route_to(int com) {
    if (com == 0) {
        Node1.com_port[0] = '\0';
    } else {
        std::snprintf(Node1.com_port, sizeof Node1.com_port, "COM%d:", com);
    }
}

sim::ScriptedLine& DoorTest::open_port(int com) {
    line_ = &pc_->line(com);
    line_->set_paced(false);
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
    // An empty ring only means the UART has taken the last byte, so time must still pass.
    let_bytes_arrive();
    return line_->sent();
}

void DoorTest::let_bytes_arrive() {
    pc_->advance(host::milliseconds(10));
}

}  // namespace door_test
