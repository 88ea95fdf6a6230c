// The 8259 and interrupt delivery at instruction boundaries: mask,
// priority, end-of-interrupt, edge triggering, the interrupt flag, nesting.
#include <gtest/gtest.h>

#include <string>

#include "platform/cpu.h"
#include "platform/host/pc/machine.h"
#include "platform/host/pc/pic8259.h"
#include "tests/support/sim_pc.h"

namespace {

using namespace host;

TEST(Pic, RequestsAreLatchedOnRisingEdgesAndHeldWhileMasked) {
    Pic8259 pic;
    pic.write(1, 0xFF);
    pic.set_input(4, true);
    pic.set_input(4, true);
    EXPECT_EQ(pic.irr(), 0x10);
    EXPECT_EQ(pic.eligible_request(), -1) << "masked";
    pic.set_input(4, false);
    EXPECT_EQ(pic.irr(), 0x10) << "the latched request outlives the level";
    // 0xEF clears only bit 4 of the mask, which makes the request latched earlier eligible
    // although its line is low by now.
    pic.write(1, 0xEF);
    EXPECT_EQ(pic.eligible_request(), 4);
    // The vector base is 8 before any initialisation, so IRQ4 gives 0x08 + 4 = 0x0C. The
    // acknowledge also moves bit 4 from IRR to ISR.
    EXPECT_EQ(pic.acknowledge(), 0x0C);
    EXPECT_EQ(pic.isr(), 0x10);
    EXPECT_EQ(pic.irr(), 0);
    pic.write(0, PIC_NONSPECIFIC_EOI);
    pic.set_input(4, true);
    EXPECT_EQ(pic.irr(), 0x10) << "a new edge after the line fell";
}

TEST(Pic, FixedPriorityAndInServiceLevelsBlockEqualAndLower) {
    Pic8259 pic;
    pic.write(1, 0x00);
    pic.set_input(4, true);
    pic.set_input(3, true);
    EXPECT_EQ(pic.acknowledge(), 0x0B) << "IRQ3 outranks IRQ4";
    EXPECT_EQ(pic.eligible_request(), -1) << "IRQ4 waits behind IRQ3 in service";
    pic.set_input(1, true);
    EXPECT_EQ(pic.acknowledge(), 0x09) << "a higher level nests";
    // ISR holds levels 1 and 3 here (0x0A). A non-specific EOI clears the one of highest priority,
    // leaving 0x08; the waiting IRQ4 gets through only after the second EOI.
    pic.write(0, PIC_NONSPECIFIC_EOI);
    EXPECT_EQ(pic.isr(), 0x08) << "the EOI ends the highest level in service";
    pic.write(0, PIC_NONSPECIFIC_EOI);
    EXPECT_EQ(pic.acknowledge(), 0x0C);
}

TEST(Pic, PortsReadImrAndIrrOrIsrAsSelected) {
    Pic8259 pic;
    EXPECT_EQ(pic.read(1), BIOS_IMR) << "the serial levels start masked";
    pic.write(1, 0x00);
    pic.set_input(3, true);
    pic.set_input(4, true);
    pic.acknowledge();
    EXPECT_EQ(pic.read(0), 0x10) << "IRR by default";
    // An OCW3 write selects what the next read of port 0 returns. Level 3 was acknowledged and
    // level 4 was not, so ISR reads 0x08 and IRR 0x10.
    pic.write(0, PIC_OCW3 | PIC_OCW3_READ | PIC_OCW3_READ_ISR);
    EXPECT_EQ(pic.read(0), 0x08);
    pic.write(0, PIC_OCW3 | PIC_OCW3_READ);
    EXPECT_EQ(pic.read(0), 0x10);
}

TEST(Pic, InitialisationSetsTheVectorBase) {
    Pic8259 pic;
    // 0x11 starts the sequence at port 0 and the other words follow at port 1 in this order. The
    // second sets the vector base to 0x70, so IRQ2 gives 0x72.
    for (std::uint8_t icw : {0x11, 0x70, 0x04, 0x01})
        pic.write(icw == 0x11 ? 0 : 1, icw);
    EXPECT_EQ(pic.imr(), 0) << "the mask is cleared by initialisation";
    pic.set_input(2, true);
    EXPECT_EQ(pic.acknowledge(), 0x72);
}

// ---- delivery through the machine ----

std::string trace;
// Interrupt handlers take no arguments, so the tests steer them through these flags; the fixture
// clears both before each test.
bool nest_irq3_in_irq4 = false;
bool new_irq4_edge_in_irq3 = false;

void raise_irq(int irq, bool level) {
    machine().pic().set_input(irq, level);
}

void irq4_handler() {
    trace += "<4";
    enable();  // as the serial driver does: let higher levels in
    if (nest_irq3_in_irq4) raise_irq(3, true);
    inportb(0x3FA);  // a boundary: IRQ3 nests here
    trace += "4>";
    // Interrupts go off before the EOI so that a waiting request cannot nest in the tail of this
    // handler; it runs after the return gives the flag back.
    disable();
    outportb(PIC_COMMAND_PORT, PIC_NONSPECIFIC_EOI);
}

void irq3_handler() {
    trace += "<3";
    enable();
    // IRQ4's line is still high from the request being served, so it has to fall before it can
    // give another edge.
    if (new_irq4_edge_in_irq3) {
        // A second IRQ4 edge: it must wait for IRQ4's own EOI.
        raise_irq(4, false);
        raise_irq(4, true);
    }
    inportb(0x3FA);
    trace += "3>";
    disable();
    outportb(PIC_COMMAND_PORT, PIC_NONSPECIFIC_EOI);
}

// pc is built before the constructor body runs, so the vectors and the mask are set on this test's
// own machine. Vectors 0x0C and 0x0B are IRQ4 and IRQ3 on the base of 8.
class Delivery : public ::testing::Test {
protected:
    Delivery() {
        trace.clear();
        nest_irq3_in_irq4 = new_irq4_edge_in_irq3 = false;
        setvect(0x0C, irq4_handler);
        setvect(0x0B, irq3_handler);
        outportb(PIC_DATA_PORT, 0x00);
    }
    sim::SimPC pc;
};

TEST_F(Delivery, NothingIsDeliveredWhileTheFlagIsClearAndEnableDeliversAtOnce) {
    disable();
    raise_irq(3, true);
    inportb(0x3FD);
    wait_for_interrupt();
    EXPECT_EQ(trace, "");
    enable();
    EXPECT_EQ(trace, "<33>");
    EXPECT_TRUE(pc.machine().interrupt_flag()) << "IRET gives the flag back";
}

TEST_F(Delivery, OnlyAHigherLevelNestsAndTheLowerWaitsForItsEoi) {
    nest_irq3_in_irq4 = new_irq4_edge_in_irq3 = true;
    raise_irq(4, true);
    inportb(0x3FD);
    // IRQ4 runs; IRQ3 nests inside it; the second IRQ4 edge raised inside
    // IRQ3 is held until IRQ4's own EOI, then runs once (IRQ3's line is
    // still high then: no new edge, no nesting).
    EXPECT_EQ(trace, "<4<33>4><44>");
}

void forgetful_handler() {
    trace += "!";
}

TEST_F(Delivery, WithoutEoiTheLevelAndLowerOnesStayBlocked) {
    setvect(0x0B, forgetful_handler);
    raise_irq(3, true);
    inportb(0x3FD);
    raise_irq(3, false);
    raise_irq(3, true);
    raise_irq(4, true);
    inportb(0x3FD);
    EXPECT_EQ(trace, "!") << "IRQ3 in service forever holds back IRQ3 and IRQ4";
    raise_irq(1, true);
    inportb(0x3FD);
    EXPECT_EQ(pc.machine().pic().irr() & 0x02, 0) << "IRQ1 still gets through";
    EXPECT_EQ(pc.machine().pic().isr(), 0x08);
}

TEST_F(Delivery, AnUnhandledVectorIsAcknowledgedSoOthersKeepWorking) {
    setvect(0x0B, nullptr);
    raise_irq(3, true);
    inportb(0x3FD);
    EXPECT_EQ(pc.machine().pic().isr(), 0);
    raise_irq(4, true);
    inportb(0x3FD);
    EXPECT_EQ(trace.substr(0, 2), "<4");
}

TEST_F(Delivery, AWaitingProgramIsWokenByTheInterrupt) {
    // No other interrupt is raised before this event, so the wait itself has to move the simulated
    // clock on to 7 ms.
    pc.machine().clock().schedule(host::milliseconds(7), [] { raise_irq(3, true); });
    wait_for_interrupt();
    EXPECT_EQ(trace, "<33>");
    EXPECT_EQ(pc.now(), host::milliseconds(7));
}

}  // namespace
