// The utf8 line option: code page 437 out as UTF-8, UTF-8 in as code page
// 437, everything below 128 untouched, and nothing else let through.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/host/console/console_cp437.h"
#include "platform/host/lines/line_address.h"
#include "platform/host/lines/line_backends.h"
#include "platform/host/lines/line_utf8.h"
#include "tests/host/test_lines_support.h"
#include "tests/support/scripted_line.h"

namespace {

// Puts a Utf8Line around a scripted far end: typed() feeds in wire bytes and returns what the door
// reads, shown() sends the door's bytes and returns what went out on the wire. line owns the
// scripted line, so caller is valid only as long as line is.
struct Utf8Caller {
    Utf8Caller() {
        auto inner = std::make_unique<sim::ScriptedLine>();
        // Taken before the move below, which leaves inner empty.
        caller = inner.get();
        inner->set_paced(false);
        line = std::make_unique<host::Utf8Line>(std::move(inner));
    }
    // Drains the line until it has nothing more to give. A character cut off at the end stays
    // pending in the line, so the next call can complete it.
    std::string typed(const std::string& bytes) {
        caller->arrive(bytes);
        std::string got;
        for (std::uint8_t byte; line->receive(byte);) {
            got += static_cast<char>(byte);
        }
        return got;
    }
    std::string shown(const std::string& bytes) {
        caller->clear_sent();
        for (char byte : bytes) {
            line->send(static_cast<std::uint8_t>(byte));
        }
        return caller->sent();
    }
    sim::ScriptedLine* caller;
    std::unique_ptr<host::Line> line;
};

// Every byte 128-255 goes out as the local console shows it, and the
// caller's terminal sending that character back gives the byte again.
TEST(Utf8Line, EveryHighByteGoesOutAsItsPcCharacterAndComesBack) {
    Utf8Caller c;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const std::string sent = c.shown(one);
        EXPECT_EQ(sent, host::cp437_utf8(static_cast<std::uint8_t>(byte))) << byte;
        EXPECT_EQ(c.typed(sent), one) << byte;
    }
    EXPECT_EQ(c.shown("\x1b[2J\xc4\xb0 ok\r\n"), "\x1b[2J─░ ok\r\n");
}

// Bad input costs only its own bytes: in e2 c3 a9 the c3 ends the first sequence and starts é,
// which is 82. Overlong forms yield nothing although their bits spell characters: c1 81 would be
// 41, an A, and f0 80 83 87 would be U+00C7, which the code page has.
TEST(Utf8Line, WhatTheCallerTypes) {
    struct {
        const char* name;
        std::string typed, arrives;
    } const cases[] = {
        {"plain text and a cursor key", "Hi\x1b[A\r\x7f", "Hi\x1b[A\r\x7f"},
        {"a PC character", "é░", "\x82\xb0"},
        {"a character code page 437 lacks", "a€b😀c", "abc"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         "ab"},
        {"a raw code page 437 byte", "\xb0z", "z"},
        {"a sequence cut short keeps what cuts it", "\xe2\x94x", "x"},
        {"a new lead byte restarts", "\xe2\xc3\xa9", "\x82"},
        {"overlong forms", "\xc1\x81\xe0\x82\x87\xf0\x80\x83\x87", ""},
        {"a surrogate", "\xed\xa0\x80", ""},
    };
    for (const auto& c : cases) {
        Utf8Caller line;
        EXPECT_EQ(line.typed(c.typed), c.arrives) << c.name;
    }
}

TEST(Utf8Line, ACharacterSplitAcrossArrivalsStillArrives) {
    Utf8Caller c;
    EXPECT_EQ(c.typed("\xe2"), "");
    EXPECT_EQ(c.typed("\x94"), "");
    EXPECT_EQ(c.typed("\x80!"), "\xc4!");
}

// The option on an address wraps whatever the line is; without it the
// bytes are the door's own.
TEST(Utf8Line, TheAddressOptionTurnsItOn) {
    for (bool utf8 : {true, false}) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        host::line_address address;
        std::string error;
        ASSERT_TRUE(
            host::parse_line_address("fd:" + std::to_string(pair[0]) + ",telnet" + (utf8 ? ",utf8" : ""),
                                     address, error))
            << error;
        EXPECT_EQ(address.utf8, utf8);
        std::unique_ptr<host::Line> line = host::open_line(address, error);
        ASSERT_NE(line, nullptr) << error;
        line_test::read_fd(pair[1], 9);  // the telnet greeting
        line_test::send(*line, "\xc4-");
        // ─ takes three bytes in UTF-8, so with the dash four are expected; without the option c4
        // passes as it is and two are.
        EXPECT_EQ(line_test::read_fd(pair[1], utf8 ? 4 : 2), utf8 ? "─-" : "\xc4-");
        line_test::write_fd(pair[1], utf8 ? "é" : "\x82");
        // Both ways end in 82: é arrives as c3 a9 and is translated, the raw byte passes
        // untouched.
        EXPECT_EQ(line_test::receive(*line, 1), "\x82");
        line.reset();
        close(pair[0]);
        close(pair[1]);
    }
}

}  // namespace
