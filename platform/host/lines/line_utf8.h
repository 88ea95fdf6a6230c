// A caller whose terminal speaks UTF-8 (a terminal program set to UTF-8,
// telnet inside tmux) instead of code page 437, as ANSI-BBS terminals do.
// Each byte 128-255 the door sends goes out as the UTF-8 form of its code
// page 437 character (the table the local console uses), and a character
// the caller types that code page 437 holds arrives as its byte; one it
// does not hold, and bytes that are not UTF-8, are dropped. Bytes below
// 128 pass as they are, both ways.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/host/pc/line.h"

namespace host {

// UTF-8 from the caller, turned into code page 437 bytes.
class Cp437FromUtf8 {
public:
    // Takes one byte; true with `byte` set when it completes a character.
    // A byte below 128 is always a character of its own: a sequence it
    // cuts short is dropped, never the byte.
    bool take(std::uint8_t in, std::uint8_t& byte);

private:
    void start(std::uint8_t lead);

    std::uint32_t code_point_ = 0;
    std::uint32_t smallest_ = 0;  // below it a sequence is overlong
    int missing_ = 0;             // continuation bytes still to come
};

// `inner` seen through the conversion; everything but the bytes is
// `inner`'s own.
class Utf8Line : public Line {
public:
    explicit Utf8Line(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

    int poll_fd() const override { return inner_->poll_fd(); }
    void service() override { inner_->service(); }
    bool output_pending() const override { return inner_->output_pending(); }
    bool wants_input() const override { return inner_->wants_input(); }
    bool receive(std::uint8_t& byte) override;
    void send(std::uint8_t byte) override;
    void flush() override { inner_->flush(); }
    bool take_news() override { return inner_->take_news(); }
    void set_doorbell(bool* doorbell) override {
        Line::set_doorbell(doorbell);
        inner_->set_doorbell(doorbell);
    }
    modem_inputs inputs() const override { return inner_->inputs(); }
    void set_outputs(bool dtr, bool rts) override { inner_->set_outputs(dtr, rts); }
    void set_speed(unsigned bits_per_second) override { inner_->set_speed(bits_per_second); }
    bool waits_for_room() const override { return inner_->waits_for_room(); }
    bool paced() const override { return inner_->paced(); }
    void finish() override { inner_->finish(); }

private:
    std::unique_ptr<Line> inner_;
    Cp437FromUtf8 decoder_;
};

}  // namespace host
