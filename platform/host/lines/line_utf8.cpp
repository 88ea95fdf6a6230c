/*
 * Recodes a caller's traffic byte by byte: input passes from the inner line through a decoder that
 * keeps a partial character between calls, output is expanded at once.
 */
#include "platform/host/lines/line_utf8.h"

#include "platform/host/console/console_cp437.h"

namespace host {

void Cp437FromUtf8::start(std::uint8_t lead) {
    // C0 and C1 could begin only overlong forms, so they are left out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        code_point_ = lead & 0x1Fu;
        smallest_ = 0x80;
        missing_ = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        code_point_ = lead & 0x0Fu;
        smallest_ = 0x800;
        missing_ = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        code_point_ = lead & 0x07u;
        smallest_ = 0x10000;
        missing_ = 3;
    } else {
        missing_ = 0;  // a stray continuation byte, or never UTF-8
    }
}

bool Cp437FromUtf8::take(std::uint8_t in, std::uint8_t& byte) {
    if (in < 0x80) {
        missing_ = 0;
        byte = in;
        return true;
    }
    // A lead byte in mid-sequence drops the unfinished character and starts its own.
    if ((in & 0xC0) != 0x80 || missing_ == 0) {
        start(in);
        return false;
    }
    code_point_ = code_point_ << 6 | (in & 0x3Fu);
    // The minimum is tested only after the last byte: C3 A9 gives 0xE9 and passes, E0 80 80 gives
    // 0 and is dropped.
    if (--missing_ > 0 || code_point_ < smallest_) {
        return false;
    }
    const int cp437 = cp437_byte_of(code_point_);
    if (cp437 < 0) {
        return false;
    }
    byte = static_cast<std::uint8_t>(cp437);
    return true;
}

bool Utf8Line::receive(std::uint8_t& byte) {
    std::uint8_t in;
    // Reads on past incomplete or dropped characters until the inner line has no more.
    while (inner_->receive(in)) {
        if (decoder_.take(in, byte)) {
            return true;
        }
    }
    return false;
}

void Utf8Line::send(std::uint8_t byte) {
    if (byte < 0x80) {
        inner_->send(byte);
        return;
    }
    for (const char* at = cp437_utf8(byte); *at != '\0'; ++at) {
        inner_->send(static_cast<std::uint8_t>(*at));
    }
}

}  // namespace host
