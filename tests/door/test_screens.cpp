// The splash screen: its text and places, the key it waits for, and the
// rest of a key sequence that must not reach the main menu.
#include <string>

#include "tests/door/door_fixture.h"
#include "tests/support/screen.h"
#include "tests/support/screen_texts.h"

namespace door_test {
namespace {

using namespace screen_texts;

using host::seconds;

// Runs init_screen against a clock on which a callback or a scheduled key press ends its wait. The
// callback saves the output so far and then supplies the key; the saved bytes are replayed on a
// support::Screen to check rows and columns. After the return the tests look for leftover input.
// The leading spaces put the title at column 25 and the prompt at column 28.
const std::string TITLE_ROW = std::string(24, ' ') + SPLASH_TITLE;
const std::string PROMPT_ROW = std::string(27, ' ') + SPLASH_PROMPT;

TEST_F(DoorTest, SplashWaitsForAKeyWithTitleAndPromptInPlace) {
    std::string shown_while_waiting;
    machine().clock().schedule(seconds(5), [&] {
        shown_while_waiting = local_output();
        console().press("x");
    });

    init_screen();

    support::Screen screen;
    screen.feed(shown_while_waiting);
    EXPECT_EQ(screen.row(6), TITLE_ROW) << screen.text();
    EXPECT_EQ(screen.row(15), PROMPT_ROW);
    EXPECT_EQ(screen.cell(6, 25).fg, support::Screen::default_colour);
    EXPECT_EQ(shown_while_waiting.rfind(esc("[0m") + esc("[2J"), 0), 0u);

    // Just the bytes after the saved part are fed, because this screen already holds the splash.
    screen.feed(local_output().substr(shown_while_waiting.size()));
    EXPECT_EQ(screen.text(), "") << "the splash is cleared away";
    EXPECT_FALSE(key_pending());
}

TEST_F(DoorTest, SplashReachesTheCallerAndSwallowsAWholeCursorKey) {
    sim::ScriptedLine& line = open_port(1);
    std::string sent_while_waiting;
    machine().clock().schedule(seconds(5), [&] {
        sent_while_waiting = line.sent();
        line.arrive("\x1b[A");
    });

    init_screen();

    support::Screen screen;
    screen.feed(sent_while_waiting);
    EXPECT_EQ(screen.row(6), TITLE_ROW);
    EXPECT_EQ(screen.row(15), PROMPT_ROW);
    EXPECT_EQ(com1.inCount(), 0);
    EXPECT_FALSE(key_pending());
    EXPECT_EQ(local_output(), "");
}

TEST_F(DoorTest, SplashSwallowsTheScanCodeOfALocalExtendedKey) {
    // The explicit length keeps the leading zero byte; without it the string would be empty.
    pc().press_at(seconds(1), std::string("\0H", 2));

    init_screen();

    EXPECT_FALSE(key_pending());
}

TEST_F(DoorTest, SplashEndsTheProgramWhenNobodyPressesAKey) {
    EXPECT_EQ(pc().run(init_screen), 0);
    const std::string closing = esc("[2J") + INACTIVITY_END;
    const std::string shown = local_output();
    // Shorter output would make the subtraction below wrap around, so the test has to stop here.
    ASSERT_GE(shown.size(), closing.size());
    EXPECT_EQ(shown.substr(shown.size() - closing.size()), closing);
}

}  // namespace
}  // namespace door_test
