// Reading door.sav: the port and speed the program acts on, the width and
// line rules of the other fields, and files that are missing, short or
// not text at all.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/door/door_fixture.h"
#include "tests/support/reread_drop_file.h"

namespace door_test {
namespace {

// Writes door.sav files to the fixture's PC, lets the DropFile constructor read them, and compares
// the resulting fields. Most cases go through read_drop_file, which has to write the file first
// because the reading happens during construction. Files from numbered_lines carry each line's
// number as its text, so a field's value tells which line reached it. Text is checked for width
// and terminator, numbers for the sixteen bits they keep.
class DropFileTest : public DoorTest {
protected:
    DropFile read_drop_file(const std::string& contents) {
        pc().write_file("door.sav", contents);
        return DropFile(1);
    }
};

// Line n holds the text n (line 1 the port name), so that a field shows
// which line it received; `replaced` puts other text on chosen lines.
std::string numbered_lines(const std::vector<std::pair<int, std::string>>& replaced = {}) {
    std::string file;
    for (int line = 1; line <= 52; ++line) {
        std::string text = line == 1 ? "COM1:" : std::to_string(line);
        for (const auto& [number, replacement] : replaced) {
            if (number == line) text = replacement;
        }
        file += text + "\r\n";
    }
    return file;
}

bool is_empty_record(const door_file& record) {
    door_file empty{};
    return std::memcmp(&record, &empty, sizeof record) == 0;
}

TEST_F(DropFileTest, MissingFileSaysSoOnceAndLeavesEverythingZero) {
    DropFile record(1);

    EXPECT_EQ(errors(), "Cannot open DOOR.SAV");
    EXPECT_TRUE(is_empty_record(record));
    EXPECT_EQ(record.get_port(), 0);
    EXPECT_EQ(record.get_baud(), 0u);
}

TEST_F(DropFileTest, FileOfTwoLinesSetsPortAndSpeedOnly) {
    DropFile record = read_drop_file("COM2:\n2400\n");

    EXPECT_EQ(record.get_port(), 2);
    EXPECT_EQ(record.get_baud(), 2400u);
    door_file rest = record;
    std::memset(rest.com_port, 0, sizeof rest.com_port);
    rest.baud1 = 0;
    EXPECT_TRUE(is_empty_record(rest));
    EXPECT_EQ(errors(), "");
}

// The name counts when the line begins with it: "COM2: at 2400" still gives 2, while a missing
// colon, lower case or a leading space gives 0.
TEST_F(DropFileTest, PortIsOneOfFourExactNames) {
    const struct {
        const char* line;
        int port;
    } cases[] = {
        {"COM1:", 1},         {"COM2:", 2}, {"COM3:", 3}, {"COM4:", 4},
        {"COM2: at 2400", 2}, {"com2:", 0}, {"COM2", 0},  {" COM2:", 0},
        {"COM5:", 0},         {"COM0:", 0}, {"", 0},      {"LOCAL", 0},
    };
    for (const auto& c : cases) {
        DropFile record = read_drop_file(std::string(c.line) + "\n2400\n");
        EXPECT_EQ(record.get_port(), c.port) << '"' << c.line << '"';
    }
}

// The prefix picks the base: 0x960 is 9 * 256 + 6 * 16 = 2400 and 011 is octal 9, while 09 stops
// after its 0. Values too large wrap and are not clamped: 115200 - 65536 = 49664, and -1 becomes
// 65535.
TEST_F(DropFileTest, SpeedIsTheLowBitsOfAnIntegerInItsOwnBase) {
    const struct {
        const char* line;
        unsigned baud;
    } cases[] = {
        {"2400", 2400},    {"   2400 baud", 2400},
        {"\t+9600", 9600}, {"fast", 0},
        {"", 0},           {"-", 0},
        {"115200", 49664}, {"0x960", 2400},
        {"0X960", 2400},   {"011", 9},
        {"09", 0},         {"0xg", 0},
        {"-1", 65535},     {"1234567890123456789012", 14868},
    };
    for (const auto& c : cases) {
        DropFile record = read_drop_file(std::string("COM1:\n") + c.line + "\n");
        EXPECT_EQ(record.get_baud(), c.baud) << '"' << c.line << '"';
    }
}

TEST_F(DropFileTest, SignedNumbersKeepTheirLowSixteenBits) {
    DropFile record = read_drop_file("COM1:\n2400\n-8\n40000\n");

    EXPECT_EQ(record.data_bits, -8);
    // 40000 is past the signed 16-bit limit of 32767, so it comes out as 40000 - 65536 = -25536.
    EXPECT_EQ(record.stop_bits, -25536);
}

TEST_F(DropFileTest, NumberLineWithoutANumberLeavesTheFieldAlone) {
    // The field keeps what it had: zero in a fresh record, and the reading
    // goes on with the next line.
    DropFile record = read_drop_file("COM1:\nnone\n8\n");

    EXPECT_EQ(record.get_baud(), 0u);
    EXPECT_EQ(record.data_bits, 8);
}

TEST_F(DropFileTest, TextIsCutToItsWidthUntrimmedAndFieldThirtySixStaysEmpty) {
    DropFile record = read_drop_file(numbered_lines({
        {10, "  Ada Lovelace  "},
        {12, "0123456789ABCDEF"},
        {36, "X"},
        {44, "12:34:56"},
    }));

    EXPECT_STREQ(record.user_name, "  Ada Lovelace  ");
    EXPECT_STREQ(record.voice_phone, "0123456789AB");
    EXPECT_STREQ(record.field36, "");
    EXPECT_STREQ(record.bbs_time, "12:34");
    EXPECT_STREQ(record.first_name, "35");
    EXPECT_STREQ(record.field37_time, "37");
    EXPECT_EQ(record.security_level, 15);
    EXPECT_STREQ(record.mothers_maiden_name, "50");
    EXPECT_EQ(record.field52, 52);
}

TEST_F(DropFileTest, LongLineSpillsIntoTheNextFieldAndShiftsTheRest) {
    const std::string line10(85, 'n');
    DropFile record = read_drop_file(numbered_lines({{10, line10}}));

    EXPECT_EQ(std::string(record.user_name), line10.substr(0, 80));
    EXPECT_STREQ(record.calling_from, "nnnnn");
    EXPECT_STREQ(record.voice_phone, "11");
    EXPECT_EQ(record.security_level, 14);
    EXPECT_STREQ(record.first_name, "34");
    EXPECT_STREQ(record.field37_time, "36");
    EXPECT_STREQ(record.mothers_maiden_name, "49");
    EXPECT_EQ(record.field51, 50);
    EXPECT_EQ(record.field52, 51);
}

// The 80 characters use up the whole read and leave the line end for the next one; calling_from
// gets that empty rest, and the later fields shift by one.
TEST_F(DropFileTest, LineOfEightyCharactersLeavesAnEmptyLineBehind) {
    const std::string line10(80, 'e');
    DropFile record = read_drop_file(numbered_lines({{10, line10}}));

    EXPECT_EQ(std::string(record.user_name), line10);
    EXPECT_STREQ(record.calling_from, "");
    EXPECT_STREQ(record.voice_phone, "11");
    EXPECT_EQ(record.field52, 51);
}

// With its line end this line makes exactly 80 characters, the longest that one read takes whole.
TEST_F(DropFileTest, LineOfSeventyNineCharactersShiftsNothing) {
    DropFile record = read_drop_file(numbered_lines({{10, std::string(79, 's')}}));

    EXPECT_STREQ(record.calling_from, "11");
    EXPECT_EQ(record.field52, 52);
}

TEST_F(DropFileTest, EndOfDataWithoutLineEndOrAtCtrlZ) {
    EXPECT_EQ(read_drop_file("COM3:\n9600").get_baud(), 9600u);

    // The literal is split because a hex escape takes in every hex digit that follows: the 8 would
    // become part of it.
    DropFile cut = read_drop_file("COM3:\n9600\n\x1a"
                                  "8\n1\n");
    EXPECT_EQ(cut.get_port(), 3);
    EXPECT_EQ(cut.data_bits, 0);
}

TEST_F(DropFileTest, ProgramRecordReadAgainTakesTheNewRoute) {
    pc().write_file("door.sav", "COM2:\n9600\n");
    reread_drop_file();

    EXPECT_EQ(Node1.get_port(), 2);
    EXPECT_EQ(Node1.get_baud(), 9600u);
}

// Taking the array by reference keeps its size N, which bounds the search to the field itself; a
// terminator in the following field does not count.
template <std::size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

template <typename... Fields>
bool all_terminated(const Fields&... fields) {
    return (terminated(fields) && ...);
}

TEST_F(DropFileTest, BinaryGarbageLeavesEveryTextFieldTerminated) {
    std::string garbage;
    std::uint32_t state = 12345;
    for (int i = 0; i < 8000; ++i) {
        // The fixed seed and wrapping 32-bit arithmetic give the same bytes on each run; the top
        // byte is used because the low bits of such a generator repeat quickly.
        state = state * 1103515245u + 12345u;
        char byte = static_cast<char>(state >> 24);
        garbage += byte == 26 ? 'z' : byte;  // keep Ctrl-Z from ending it early
    }
    DropFile r = read_drop_file(garbage);

    EXPECT_TRUE(all_terminated(r.com_port, r.field6, r.field7, r.field8, r.field9, r.user_name,
                               r.calling_from, r.voice_phone, r.data_phone, r.password, r.bbs_date, r.field20,
                               r.field22, r.field23, r.field25_date, r.default_protocol, r.birth_date,
                               r.path1, r.wc_path, r.first_name, r.field36, r.field37_time, r.field38,
                               r.field39, r.field40, r.field43_date, r.bbs_time, r.field45_time,
                               r.mothers_maiden_name));
    EXPECT_EQ(r.get_port(), 0);
    EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace door_test
