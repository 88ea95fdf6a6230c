// A fresh virtual PC on simulated time for every door test (its own
// directory as drive C:), with the program's Node1 emptied (no port: the
// local console) and, on request, com1 opened on a scripted caller's line.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/door.h"
#include "platform/host/console/console_device.h"
#include "tests/support/sim_pc.h"

namespace door_test {

class DoorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the PC with one whose clock starts at `start`.
    void start_machine(time_of_day start, bool lean_wakes = false);

    // Names COM`com` in Node1 and opens com1 on it, the way the program's
    // start-up does, with an unpaced scripted caller on the line.
    sim::ScriptedLine& open_port(int com = 1);
    // Names COM`com` in Node1, or no port for 0, without touching the driver.
    void route_to(int com);

    sim::SimPC& pc() { return *pc_; }
    host::Machine& machine() { return pc_->machine(); }
    host::Console& console() { return pc_->machine().console(); }
    // What reached the local screen and the error stream.
    std::string local_output() { return pc_->output(); }
    std::string errors() { return pc_->errors(); }
    // What the caller has received, once the transmit ring has drained.
    std::string line_output();
    // Lets the machine run until the received bytes are in the ring.
    void let_bytes_arrive();

private:
    std::unique_ptr<sim::SimPC> pc_;
    sim::ScriptedLine* line_ = nullptr;
};

// ESC followed by `rest`, for expected byte sequences.
std::string esc(const std::string& rest);

}  // namespace door_test
