// key_in: keys from both sides, the caller's byte first, and the end of
// the program after more than 300 seconds without a key.
#include <optional>
#include <string>

#include "serial/asynch.h"
#include "tests/door/door_fixture.h"
#include "tests/support/screen_texts.h"

namespace door_test {
namespace {

using namespace screen_texts;

using host::milliseconds;
using host::seconds;

TEST_F(DoorTest, LocalKeysComeAsTheKeyboardGivesThem) {
    console().press(std::string("x\0H", 3));

    EXPECT_EQ(key_in(), 'x');
    EXPECT_EQ(key_in(), 0);
    EXPECT_EQ(key_in(), 72);
    EXPECT_FALSE(key_pending());
}

TEST_F(DoorTest, ReceivedBytesComeAsSentZeroIncluded) {
    sim::ScriptedLine& line = open_port();
    line.arrive(std::string("\x1b[A\0", 4));
    let_bytes_arrive();

    EXPECT_EQ(key_in(), 27);
    EXPECT_EQ(key_in(), '[');
    EXPECT_EQ(key_in(), 'A');
    EXPECT_EQ(key_in(), 0);
}

TEST_F(DoorTest, ReceivedByteWinsAndTheWaitingLocalKeyIsDropped) {
    sim::ScriptedLine& line = open_port();
    line.arrive("R");
    let_bytes_arrive();
    console().press("L");

    EXPECT_EQ(key_in(), 'R');
    EXPECT_FALSE(key_pending());
}

TEST_F(DoorTest, KeyPendingSeesEitherSide) {
    sim::ScriptedLine& line = open_port();
    EXPECT_FALSE(key_pending());
    console().press("a");
    EXPECT_TRUE(key_pending());
    key_in();
    line.arrive("b");
    let_bytes_arrive();
    EXPECT_TRUE(key_pending());
}

TEST_F(DoorTest, WaitEndsAtTheKeyThatArrivesLater) {
    open_port(1);
    pc().arrive_at(1, seconds(42), "k");

    EXPECT_EQ(key_in(), 'k');
    EXPECT_EQ(machine().wall_time().seconds, 42);
}

// A wait that begins two minutes before midnight: the limit counts across
// it, and a key is taken up to the last moment of second 300.
class InactivityTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        start_machine({23, 58, 0, 0});
    }

    // Runs key_in; the exit status when the program ended instead.
    std::optional<int> exit_status_of_key_in(char& key) {
        return pc().run([&key] { key = key_in(); });
    }
};

TEST_F(InactivityTest, KeyWithinTheLimitIsTaken) {
    for (host::nanoseconds at : {seconds(299) + milliseconds(990), seconds(300) + milliseconds(990)}) {
        start_machine({23, 58, 0, 0});
        pc().press_at(at, "k");
        char key = 0;

        EXPECT_EQ(exit_status_of_key_in(key), std::nullopt) << at;
        EXPECT_EQ(key, 'k');
        EXPECT_EQ(local_output(), "");
    }
}

TEST_F(InactivityTest, NoKeyEndsTheProgramAtThreeOhOneAfterMidnight) {
    pc().press_at(seconds(301), "late");
    char key = 0;

    EXPECT_EQ(exit_status_of_key_in(key), 0);
    time_of_day ended = machine().wall_time();
    EXPECT_EQ(ended.hours * 3600 + ended.minutes * 60 + ended.seconds, 3 * 60 + 1);
    EXPECT_EQ(local_output(), esc("[2J") + INACTIVITY_END);
}

// The real clock's idle waits sleep from one whole second to the next
// instead of waking at every timer tick: the limit and the last key still
// keep their times.
TEST_F(InactivityTest, IdleWaitsThatWakeOnlyEachSecondKeepTheEndAndTheLastKey) {
    start_machine({23, 58, 0, 0}, true);
    pc().press_at(seconds(300) + milliseconds(990), "k");
    char key = 0;
    EXPECT_EQ(exit_status_of_key_in(key), std::nullopt);
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(machine().now(), seconds(300) + milliseconds(990)) << "the key ended the wait when it came";

    start_machine({23, 58, 0, 0}, true);
    EXPECT_EQ(exit_status_of_key_in(key), 0);
    EXPECT_EQ(machine().now(), seconds(301)) << "the end came at 00:03:01, not a moment later";
    EXPECT_EQ(local_output(), esc("[2J") + INACTIVITY_END);
}

TEST_F(InactivityTest, EndWithAPortSendsTheMessageThenResetsTheDriver) {
    interrupt_handler before = getvect(8 + 4);
    sim::ScriptedLine& line = open_port(1);
    char key = 0;

    EXPECT_EQ(exit_status_of_key_in(key), 0);
    EXPECT_EQ(line.sent(), esc("[2J") + esc("[H") + INACTIVITY_END);
    EXPECT_EQ(getvect(8 + 4), before);
    EXPECT_TRUE(line.dtr()) << "the caller's line stays up for the host";
    EXPECT_EQ(local_output(), "");
}

// The caller hangs up: the door ends within a wait's wake-up, as for
// inactivity but without a message, with the driver reset and whatever
// was still queued for the caller dropped instead of drained.
TEST_F(DoorTest, ACarrierThatFallsEndsTheDoorAtOnce) {
    interrupt_handler before = getvect(8 + 4);
    sim::ScriptedLine& line = open_port(1);
    line.set_paced(true);
    send_out(std::string(900, 'q').c_str());
    pc().carrier_at(1, seconds(1), false);

    std::optional<int> status = pc().run([] { key_in(); });

    EXPECT_EQ(status, 0);
    EXPECT_LE(machine().now(), seconds(2));
    EXPECT_EQ(getvect(8 + 4), before);
    EXPECT_LT(line.sent().size(), 900u) << "the output queued for nobody was drained";
    EXPECT_EQ(line.sent().find("Program terminated"), std::string::npos);
    EXPECT_EQ(local_output(), "");
}

// A cable without carrier detect never had a caller's carrier to lose:
// the wait goes on to the key or to the inactivity end.
TEST_F(DoorTest, ALineWithoutCarrierNeverEndsTheDoorByHangUp) {
    sim::ScriptedLine& line = open_port(1);
    line.set_carrier(false);
    pc().arrive_at(1, seconds(200), "k");

    char key = 0;
    EXPECT_EQ(pc().run([&key] { key = key_in(); }), std::nullopt);
    EXPECT_EQ(key, 'k');
}

}  // namespace
}  // namespace door_test
