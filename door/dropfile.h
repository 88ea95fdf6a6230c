// DROPFILE: the host BBS's drop file door.sav, one field per line.
#pragma once

#include <cstdint>

// Text fields of width N hold at most N - 1 characters and a zero byte.
struct door_file {
    char com_port[6];
    std::uint16_t baud1;
    std::int16_t data_bits;
    std::int16_t stop_bits;
    std::uint16_t baud2;
    char field6[2];
    char field7[2];
    char field8[2];
    char field9[2];
    char user_name[81];
    char calling_from[81];
    char voice_phone[13];
    char data_phone[13];
    char password[10];
    std::int16_t security_level;
    std::int16_t field16;
    char bbs_date[9];
    std::int16_t sec_left;
    std::int16_t min_left;
    char field20[3];
    std::int16_t field21;
    char field22[2];
    char field23[9];
    std::int16_t field24;
    char field25_date[9];
    std::int16_t field26;
    char default_protocol[2];
    std::int16_t field28;
    std::int16_t field29;
    std::int16_t field30;
    std::int16_t field31;
    char birth_date[9];
    char path1[15];
    char wc_path[15];
    char first_name[15];
    char field36[1];
    char field37_time[6];
    char field38[2];
    char field39[2];
    char field40[2];
    std::int16_t field41;
    std::int16_t field42;
    char field43_date[9];
    char bbs_time[6];
    char field45_time[6];
    std::int16_t field46;
    std::int16_t field47;
    std::int16_t field48;
    std::int16_t field49;
    char mothers_maiden_name[81];
    std::int16_t field51;
    std::int16_t field52;
};

class DropFile : public door_file {
public:
    // Reads door.sav from the current directory; the argument is unused.
    // A missing file leaves every field zero and says "Cannot open
    // DOOR.SAV" on the error stream.
    explicit DropFile(int);
    // 1 to 4 for "COM1:" to "COM4:", 0 when no port is in use.
    int get_port();
    // The caller's line speed in bit/s; 0 when none was given.
    unsigned get_baud();
};

// The name of the drop file the record was read from; null when there was
// none to read.
const char* drop_file_read();
