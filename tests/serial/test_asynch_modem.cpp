// The modem line operations: carrier detect with its half-second grace,
// and lowering DTR with and without nohangup.
#include <vector>

#include "tests/serial/asynch_fixture.h"

namespace asynch_test {
namespace {

struct carrier_row {
    const char* name;
    bool carrier_at_start;
    host::nanoseconds rises_at;  // -1: never
    int expected;
    host::nanoseconds expected_wait;
};

TEST_F(AsynchTest, DtrReportsCarrierAtOnceOrAfterHalfASecond) {
    const carrier_row rows[] = {
        {"on", true, -1, 1, 0},
        {"off", false, -1, 0, host::milliseconds(500)},
        {"rising within the 500 ms", false, host::milliseconds(200), 0x80, host::milliseconds(500)},
        {"rising too late", false, host::milliseconds(700), 0, host::milliseconds(500)},
    };
    for (const carrier_row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::ScriptedLine& line = pc.line(2);
        open(2, 2400);
        line.set_carrier(row.carrier_at_start);
        const host::nanoseconds start = pc.now();
        if (row.rises_at >= 0) {
            pc.carrier_at(2, start + row.rises_at, true);
        }
        int result = -1;
        pc.run([&] { result = port.dtr(); });
        EXPECT_EQ(result, row.expected);
        EXPECT_EQ(pc.now() - start, row.expected_wait);
        port.asynchReset();
        pc.advance(host::seconds(1));
    }
}

// dtr and dropDtr find the modem registers through the recorded port number.
TEST_F(AsynchTest, DtrReadsTheCarrierOfTheSelectedComPort) {
    pc.line(2).set_carrier(false);
    pc.line(1).set_carrier(true);
    open(1, 2400);
    EXPECT_EQ(port.dtr(), 1);
}

// carrierLost reads the modem status register (it never waits) and
// reports a fall only after the carrier was seen up since asynchInit.
TEST_F(AsynchTest, CarrierIsLostOnlyWhenItFallsAfterBeingUp) {
    struct {
        const char* name;
        std::vector<bool> carrier;  // at successive calls
        std::vector<bool> lost;
    } rows[] = {
        {"never up (a cable without carrier detect)", {false, false}, {false, false}},
        {"up, then falls", {true, true, false}, {false, false, true}},
        {"comes up late, then falls", {false, true, false}, {false, false, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sim::ScriptedLine& line = pc.line(2);
        line.set_carrier(row.carrier[0]);
        open(2, 2400);
        for (std::size_t call = 0; call < row.carrier.size(); ++call) {
            line.set_carrier(row.carrier[call]);
            const host::nanoseconds start = pc.now();
            EXPECT_EQ(port.carrierLost(), row.lost[call]) << "call " << call;
            EXPECT_EQ(pc.now(), start);
        }
        port.asynchReset();
    }
    // A new asynchInit starts over: a carrier lost by the last user of the
    // port is not this one's.
    pc.line(2).set_carrier(false);
    open(2, 2400);
    EXPECT_FALSE(port.carrierLost());
    port.asynchReset();
}

struct hangup_row {
    std::int16_t nohangup;
    bool dtr_after;
    host::nanoseconds expected_wait;
};

TEST_F(AsynchTest, DropDtrHangsUpUnlessNohangupIsSet) {
    for (const hangup_row row : {hangup_row{0, false, host::milliseconds(500)}, hangup_row{1, true, 0}}) {
        SCOPED_TRACE(testing::Message() << "nohangup " << row.nohangup);
        sim::ScriptedLine& line = pc.line(2);
        outportb(COM_BASE[2] + 4, 0x01);  // the host left the caller's line up
        open(2, 2400);
        _ainfo.nohangup = row.nohangup;
        const host::nanoseconds start = pc.now();
        pc.run([&] { port.dropDtr(); });
        EXPECT_EQ(line.dtr(), row.dtr_after);
        EXPECT_EQ((uart(2).mcr() & 0x01) != 0, row.dtr_after);
        EXPECT_EQ(uart(2).mcr() & 0x0A, 0x0A) << "RTS and OUT2 untouched";
        EXPECT_EQ(pc.now() - start, row.expected_wait);
        port.asynchReset();
    }
}

TEST_F(AsynchTest, SetDtrLowersDtrAtOnceWhateverNohangupSays) {
    sim::ScriptedLine& line = pc.line(2);
    outportb(COM_BASE[2] + 4, 0x01);
    open(2, 2400);
    _ainfo.nohangup = 1;
    const host::nanoseconds start = pc.now();
    port.setDtr();
    EXPECT_FALSE(line.dtr());
    EXPECT_EQ(uart(2).mcr(), 0x0A);
    EXPECT_EQ(pc.now(), start);
}

}  // namespace
}  // namespace asynch_test
