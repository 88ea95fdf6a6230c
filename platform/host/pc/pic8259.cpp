/*
 * Turns edges on eight inputs into prioritised interrupt vectors. A rising edge sets a bit in
 * irr_; acknowledge() moves the winning bit to isr_, where it blocks equal and lower levels until
 * an end-of-interrupt command clears it. Data writes set the mask, except while an initialisation
 * begun by a command write still awaits its words.
 */
#include "platform/host/pc/pic8259.h"

#include <bit>

namespace host {

namespace {

std::uint8_t bit(int level) {
    return static_cast<std::uint8_t>(1u << level);
}

// Fixed priority: the lowest set bit is the highest level.
int highest_level(std::uint8_t bits) {
    return bits == 0 ? -1 : std::countr_zero(bits);
}

}  // namespace

Pic8259::Pic8259() = default;

std::uint8_t Pic8259::read(int offset) {
    if (offset == 1) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic8259::write(int offset, std::uint8_t value) {
    if (offset == 0) {
        write_command(value);
    } else {
        write_data(value);
    }
}

void Pic8259::write_command(std::uint8_t value) {
    // Tested before OCW3 because bit 3 may be set here too: 0x1B starts initialisation.
    if (value & PIC_ICW1) {
        // Initialisation forgets requests, in-service levels and the mask.
        irr_ = isr_ = imr_ = 0;
        read_isr_ = false;
        expect_icw4_ = (value & PIC_ICW1_IC4) != 0;
        single_ = (value & PIC_ICW1_SINGLE) != 0;
        init_ = init_step::icw2;
    } else if (value & PIC_OCW3) {
        if (value & PIC_OCW3_READ) read_isr_ = (value & PIC_OCW3_READ_ISR) != 0;
    } else if (value & PIC_OCW2_EOI) {
        end_of_interrupt(value);
    }
}

void Pic8259::write_data(std::uint8_t value) {
    switch (init_) {
    case init_step::icw2:
        vector_base_ = value & 0xF8;
        // After ICW1 0x13 the steps are icw2, icw4, none; 0x11 adds icw3 between them.
        init_ = !single_ ? init_step::icw3 : expect_icw4_ ? init_step::icw4 : init_step::none;
        break;
    case init_step::icw3: init_ = expect_icw4_ ? init_step::icw4 : init_step::none; break;
    case init_step::icw4: init_ = init_step::none; break;
    case init_step::none: imr_ = value; break;
    }
}

void Pic8259::end_of_interrupt(std::uint8_t ocw2) {
    if (ocw2 & PIC_OCW2_SPECIFIC) {
        isr_ &= static_cast<std::uint8_t>(~bit(ocw2 & PIC_OCW2_LEVEL));
        return;
    }
    int level = highest_level(isr_);
    // With nothing in service the command changes nothing.
    if (level >= 0) isr_ &= static_cast<std::uint8_t>(~bit(level));
}

void Pic8259::set_input(int irq, bool level) {
    bool was = (inputs_ & bit(irq)) != 0;
    // A held input latches once. ICW1 leaves inputs_ alone, so a line high throughout must fall
    // and rise to request again.
    if (level && !was) irr_ |= bit(irq);
    if (level) {
        inputs_ |= bit(irq);
    } else {
        inputs_ &= static_cast<std::uint8_t>(~bit(irq));
    }
}

int Pic8259::acknowledge() {
    int level = eligible_request();
    irr_ &= static_cast<std::uint8_t>(~bit(level));
    isr_ |= bit(level);
    // Base 0x08 and level 4 give vector 0x0C.
    return vector_base_ + level;
}

}  // namespace host
