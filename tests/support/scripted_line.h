// A line for tests: what the far end sends is put in by the test, what the
// UART sends is kept, and the modem inputs are set by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/pc/line.h"
#include "platform/host/pc/machine.h"

namespace sim {

class ScriptedLine : public host::Line {
public:
    // Carrier, DSR and CTS up: a caller is on the line.
    ScriptedLine();

    // The far end sends `bytes`; they reach the UART one frame after the
    // other (at once when unpaced).
    void arrive(std::string_view bytes) {
        incoming_.append(bytes);
        note_news();
    }
    void set_carrier(bool on) {
        inputs_.dcd = on;
        note_news();
    }
    void set_inputs(const host::modem_inputs& inputs) {
        inputs_ = inputs;
        note_news();
    }
    void set_paced(bool paced) {
        paced_ = paced;
        note_news();
    }
    // Off: the far end sends whether or not the UART has room, so that the
    // UART overruns as on a wire without flow control.
    void set_flow_control(bool on) { flow_control_ = on; }
    // Each byte the UART hands over costs the host `cost` of simulated
    // time, as a system call per byte does on a real line.
    void set_send_cost(host::nanoseconds cost) { send_cost_ = cost; }

    // Everything the UART has shifted out so far.
    const std::string& sent() const { return sent_; }
    void clear_sent() { sent_.clear(); }
    // Bytes put in with arrive() that the UART has not taken yet.
    std::size_t waiting() const { return incoming_.size() - taken_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    unsigned speed() const { return speed_; }

    int poll_fd() const override { return -1; }
    void service() override {}
    bool take_news() override;
    bool receive(std::uint8_t& byte) override;
    void send(std::uint8_t byte) override;
    host::modem_inputs inputs() const override { return inputs_; }
    void set_outputs(bool dtr, bool rts) override {
        dtr_ = dtr;
        rts_ = rts;
    }
    void set_speed(unsigned bits_per_second) override { speed_ = bits_per_second; }
    bool paced() const override { return paced_; }
    bool waits_for_room() const override { return flow_control_; }

private:
    void note_news() {
        news_ = true;
        ring_doorbell();
    }

    std::string incoming_;
    std::size_t taken_ = 0;
    // Set by what the test changes on the line, until the UART looks.
    bool news_ = true;
    std::string sent_;
    host::modem_inputs inputs_;
    bool paced_ = true;
    bool flow_control_ = true;
    host::nanoseconds send_cost_ = 0;
    bool dtr_ = false;
    bool rts_ = false;
    unsigned speed_ = 0;
};

}  // namespace sim
