// DROPFILE: the host BBS's drop file: door.sav, one field per line, or
// when there is none the DOOR32.SYS or DOOR.SYS that BBSes write today.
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

// DOOR32.SYS, 11 lines: how the BBS hands the caller's line over. Lines 4
// to 10 are the BBS's and the user's; they are kept and never shown.
struct door32_file {
    std::int16_t comm_type;  // 0 local, 1 serial, 2 telnet
    std::uint32_t handle;    // the line as the BBS holds it
    std::uint32_t speed;     // bit/s; 0 unknown
    char bbs_name[81];
    char user_record[12];
    char real_name[81];
    char alias[81];
    char security_level[12];
    char minutes_left[12];
    char emulation[12];
    std::int16_t node;  // -1 until line 11 gives one
};

// door_file holds what the rest of the program reads: for a DOOR32.SYS,
// com_port and baud1 name the port and speed its lines 1 to 3 come to.
class DropFile : public door_file {
public:
    // Reads the drop file the BBS named, or else the first of door.sav,
    // door32.sys and door.sys (any case) in the node directory (where
    // names without a drive are found); the argument is unused. With none, every field stays zero and "Cannot
    // open DOOR.SAV" goes to the error stream. A line 1 that nearly names
    // a port, and a DOOR32.SYS line this machine cannot reach, are named
    // on the error stream; the door then runs locally.
    explicit DropFile(int);
    // 1 to 4 for "COM1:" to "COM4:", 0 when no port is in use.
    int get_port();
    // The caller's line speed in bit/s; 0 when none was given.
    unsigned get_baud();
    // The node number DOOR32.SYS gives on its line 11; -1 when the drop
    // file read gives none (door.sav and DOOR.SYS have no such line).
    int node() const;

    door32_file door32;

private:
    void read_first_found();
    bool read_file(const char* name, const char* shown, bool door32_format);
};

// The name of the drop file the record was last read from ("door.sav",
// "door32.sys", "door.sys" or the name the BBS gave); null when there was
// none to read.
const char* drop_file_read();
