// What every driver test starts from: a fresh virtual PC on simulated time
// and the driver's record as the program finds it at start-up (all zero),
// then com1's construction as the program does it, Asynch(2, 2400).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cpu.h"
#include "platform/host/pc/machine.h"
#include "platform/host/pc/pic8259.h"
#include "platform/host/pc/uart16550.h"
#include "serial/asynch.h"
#include "tests/support/sim_pc.h"

namespace asynch_test {

// The I/O bases of COM1 to COM4 (index 0 unused).
constexpr std::uint16_t COM_BASE[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};

constexpr std::uint8_t IRQ3_BIT = 0x08;
constexpr std::uint8_t IRQ4_BIT = 0x10;

// A routine some earlier program left on a vector.
inline void previous_handler() {}

// Bytes 0..255 over and over, or 1..255 when NUL must be left out (the
// driver ignores a queued NUL).
inline std::string pattern(std::size_t size, bool with_nul = true) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(with_nul ? i % 256 : 1 + i % 255);
    }
    return bytes;
}

// Printable text, for strings sent through operator<< (which turns a line
// feed into CR LF).
inline std::string text(std::size_t size) {
    std::string bytes(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(' ' + i % 95);
    }
    return bytes;
}

// Compares long byte strings by size and first difference, not by dump.
inline testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) {
        ++i;
    }
    if (i == actual.size() && i == expected.size()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected; first difference at " << i;
}

inline sim::sim_options bounded(sim::sim_options options = {}) {
    // A driver wait that never ends fails the test instead of hanging it.
    options.time_limit = host::seconds(3600);
    // Every driver test also runs on UARTs that raise THR empty only when
    // its enable bit goes from 0 to 1 (see tests/CMakeLists.txt).
    const char* rule = std::getenv("ORNAVEL_THRE_RULE");
    if (rule != nullptr && std::strcmp(rule, "rising_edge") == 0) {
        options.thre_rule = host::thre_rearm::rising_edge;
    }
    return options;
}

struct zeroed_driver_state {
    zeroed_driver_state() {
        std::memset(static_cast<void*>(&_ainfo), 0, sizeof _ainfo);
        OldVect = nullptr;
    }
};

class AsynchTest : public ::testing::Test {
protected:
    explicit AsynchTest(const sim::sim_options& options = {}) : pc(bounded(options)) {}

    host::Uart16550& uart(int com) { return pc.machine().uart(com); }
    std::uint8_t imr() { return pc.machine().pic().imr(); }
    void set_imr(std::uint8_t mask) { outportb(0x21, mask); }

    // The port's interrupt stops reaching the CPU, as when the UART's
    // jumper is on another IRQ than the driver was told.
    void cut_interrupt(int irq) { set_imr(static_cast<std::uint8_t>(imr() | (1u << irq))); }

    // Puts the driver in service on COM `com` at `rate`, as start-up does.
    void open(int com, unsigned rate) {
        port.setPort(static_cast<unsigned char>(com));
        port.asynchInit();
        port.setBaud(rate);
    }

    // Takes every byte waiting in the receive ring.
    std::string take_all() {
        std::string bytes;
        while (port.inCount() != 0) {
            bytes.push_back(port.inCh());
        }
        return bytes;
    }

    sim::SimPC pc;
    zeroed_driver_state zeroed;
    Asynch port{2, 2400};
};

}  // namespace asynch_test
