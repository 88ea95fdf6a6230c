/*
 * Queues the far end's bytes until receive() takes them one at a time, and records what send() is
 * given.
 */
#include "tests/support/scripted_line.h"

namespace sim {

ScriptedLine::ScriptedLine() {
    inputs_.dcd = inputs_.dsr = inputs_.cts = true;
}

bool ScriptedLine::take_news() {
    const bool news = news_;
    news_ = false;
    return news;
}

bool ScriptedLine::receive(std::uint8_t& byte) {
    if (taken_ == incoming_.size()) return false;
    byte = static_cast<std::uint8_t>(incoming_[taken_++]);
    // Both are reset together, because waiting() subtracts taken_ from the buffer's size.
    if (taken_ == incoming_.size()) {
        incoming_.clear();
        taken_ = 0;
    }
    return true;
}

void ScriptedLine::send(std::uint8_t byte) {
    sent_.push_back(static_cast<char>(byte));
    if (send_cost_ > 0) host::machine().stall(send_cost_);
}

}  // namespace sim
