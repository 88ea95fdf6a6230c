// A long full-duplex run: 64 KiB each way at 57600 bit/s through a paced
// line, the program reading and writing as the door does.
#include "tests/serial/asynch_fixture.h"

namespace asynch_test {
namespace {

TEST_F(AsynchTest, SixtyFourKibibytesEachWayAt57600ArriveWhole) {
    constexpr std::size_t size = 64 * 1024;
    sim::ScriptedLine& line = pc.line(2);
    open(2, 57600);
    const std::string from_caller = pattern(size);
    std::string to_caller = pattern(size + 99, false).substr(99);
    line.arrive(from_caller);

    std::string received;
    received.reserve(size);
    pc.run([&] {
        std::size_t sent = 0;
        while (received.size() < size || sent < size) {
            while (port.inCount() != 0) {
                received.push_back(port.inCh());
            }
            if (sent < size) {
                port << to_caller[sent++];
            } else {
                wait_for_interrupt();
            }
        }
        port.asynchReset();
    });
    pc.advance(host::milliseconds(10));

    EXPECT_TRUE(same_bytes(received, from_caller)) << "from the caller";
    EXPECT_TRUE(same_bytes(line.sent(), to_caller)) << "to the caller";
    EXPECT_EQ(line.waiting(), 0u);
}

}  // namespace
}  // namespace asynch_test
