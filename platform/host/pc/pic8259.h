// The 8259A programmable interrupt controller as the PC's BIOS leaves it:
// single, edge-triggered, fixed priority (IRQ0 highest), vectors 0x08-0x0F,
// non-specific end-of-interrupt.
//
// Where this model departs from a real 8259A (what a DOS serial driver
// does, the mask, EOIs and reading IRR or ISR, is as on the chip):
//   - It starts as the BIOS left it (vectors 0x08-0x0F, IMR = BIOS_IMR),
//     not as an uninitialised chip. Initialisation is accepted: ICW1
//     clears IRR, ISR and IMR, ICW2 sets the vector base; ICW3 and ICW4
//     are taken and ignored, and bit 3 of ICW1 (level-triggered) too.
//   - One controller only: no slave on IRQ2 (ports 0xA0/0xA1, vectors
//     0x70-0x77); IRQ2 is a plain input.
//   - No spurious interrupt: a request latched by a rising edge stays in
//     IRR until it is acknowledged, even when the input falls first. A
//     real chip would then answer with the IRQ7 vector and no ISR bit.
//   - Fixed priority only. Specific EOI (0x60 + level) works; the rotate
//     and set-priority forms of OCW2 act as the EOI they contain, or not
//     at all; automatic EOI (ICW4) is not offered.
//   - OCW3 selects IRR or ISR for reads of port 0x20 and nothing more:
//     no poll command, no special mask mode.
//   - The acknowledge is a call (acknowledge()), made by the machine at an
//     instruction boundary with the interrupt flag set. A vector with no
//     routine installed is acknowledged and ended by the machine itself,
//     so that the other levels keep working (a real PC would jump to
//     whatever the vector holds).
#pragma once

#include <bit>
#include <cstdint>

namespace host {

// Port 0x20 (command) writes.
constexpr std::uint8_t PIC_ICW1 = 0x10;           // bit 4: start initialisation
constexpr std::uint8_t PIC_ICW1_IC4 = 0x01;       // an ICW4 follows
constexpr std::uint8_t PIC_ICW1_SINGLE = 0x02;    // no ICW3 (no cascade)
constexpr std::uint8_t PIC_OCW3 = 0x08;           // bit 3 set, bit 4 clear
constexpr std::uint8_t PIC_OCW3_READ = 0x02;      // bit 1: bit 0 picks the register
constexpr std::uint8_t PIC_OCW3_READ_ISR = 0x01;  // 1: ISR, 0: IRR
constexpr std::uint8_t PIC_OCW2_EOI = 0x20;       // bit 5: end of interrupt
constexpr std::uint8_t PIC_OCW2_SPECIFIC = 0x40;  // bit 6: the level is in bits 0-2
constexpr std::uint8_t PIC_OCW2_LEVEL = 0x07;
constexpr std::uint8_t PIC_NONSPECIFIC_EOI = PIC_OCW2_EOI;

constexpr std::uint8_t BIOS_IMR = 0xB8;

constexpr std::uint16_t PIC_COMMAND_PORT = 0x20;
constexpr std::uint16_t PIC_DATA_PORT = 0x21;

class Pic8259 {
public:
    Pic8259();

    // The I/O ports: offset 0 is port 0x20, offset 1 is port 0x21.
    std::uint8_t read(int offset);
    void write(int offset, std::uint8_t value);

    // The level on input `irq` (0 to 7). A rising edge latches a request.
    void set_input(int irq, bool level);

    // The level of the highest unmasked request that no equal or higher
    // level in service blocks; -1 when there is none. The machine asks at
    // every instruction boundary, and nearly always nothing is requested.
    int eligible_request() const {
        const std::uint8_t requests = irr_ & static_cast<std::uint8_t>(~imr_);
        if (requests == 0) return -1;
        // Fixed priority: the lowest set bit is the highest level.
        const int request = std::countr_zero(requests);
        return isr_ != 0 && std::countr_zero(isr_) <= request ? -1 : request;
    }
    // Acknowledges that request (INTA): moves it from IRR to ISR and
    // returns its vector. Call only when eligible_request() >= 0.
    int acknowledge();

    std::uint8_t irr() const { return irr_; }
    std::uint8_t isr() const { return isr_; }
    std::uint8_t imr() const { return imr_; }

private:
    enum class init_step { none, icw2, icw3, icw4 };
    void write_command(std::uint8_t value);
    void write_data(std::uint8_t value);
    void end_of_interrupt(std::uint8_t ocw2);

    std::uint8_t irr_ = 0;
    std::uint8_t isr_ = 0;
    // As a PC's BIOS leaves it: the timer, keyboard, cascade and floppy
    // levels open, the serial ports (3, 4) and the rest masked until a
    // driver unmasks its own.
    std::uint8_t imr_ = BIOS_IMR;
    std::uint8_t inputs_ = 0;
    std::uint8_t vector_base_ = 0x08;
    bool read_isr_ = false;
    bool expect_icw4_ = false;
    bool single_ = true;
    init_step init_ = init_step::none;
};

}  // namespace host
