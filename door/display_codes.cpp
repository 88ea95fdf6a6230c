// DOOR: the codes a display file carries between "@" signs: colour codes
// of two hexadecimal digits and the host's macro keywords.
#include <cstring>

#include "door/door.h"

namespace {

const char* const macro_keywords[] = {
    "BBS",     "CONF",     "CONFOP",   "DATE",    "LASTCALL", "NODE",  "NODE###", "PREVON",   "TCALLS",
    "TFILE",   "TIME",     "TMSG",     "TUSER",   "SYSOP",    "VER",   "ACCBAL",  "ADDR1",    "ADDR2",
    "ALIAS",   "BDATE",    "CALLS",    "CITY",    "COMPANY",  "CPU",   "DATA",    "DAYBYTES", "DLKLIMIT",
    "DOWNK",   "DOWNS",    "EXDATE",   "EXPDAYS", "FIRST",    "FROM",  "KBLEFT",  "LASTNEW",  "LASTON",
    "MAXDK",   "MAXDL",    "MAXRATIO", "MEMO",    "MEMO1",    "MEMO2", "MLEVEL",  "MSGSLEFT", "NETBAL",
    "PHONE",   "PROTOCOL", "SEC",      "SINCE",   "STATE",    "UPK",   "UPS",     "USER",     "ZIP",
    "BAUD",    "LEFT",     "TIMEON",   "BELL",    "CLS",      "ELSE",  "ENDIF",   "IFSEC",    "PAUSE",
    "NOPAUSE", "NOSTOP",   "STOP",
};
static_assert(sizeof macro_keywords / sizeof macro_keywords[0] == 66, "66 keywords");

// Indexed by a colour digit's value. A value of 8 or more is the bright
// foreground ("1;", which turns nothing off) and the blinking background.
const char* const foreground_texts[16] = {
    "0;30;", "0;34;", "0;32;", "0;36;", "0;31;", "0;35;", "0;33;", "0;37;",
    "1;30;", "1;34;", "1;32;", "1;36;", "1;31;", "1;35;", "1;33;", "1;37;",
};
const char* const background_texts[16] = {
    "40m",   "44m",   "42m",   "46m",   "41m",   "45m",   "43m",   "47m",
    "5;40m", "5;44m", "5;42m", "5;46m", "5;41m", "5;45m", "5;43m", "5;47m",
};

// The value of an upper-case hexadecimal digit, or -1.
int color_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_color_code(const char* string) {
    return std::strlen(string) == 2 && color_digit(string[0]) >= 0 && color_digit(string[1]) >= 0;
}

bool is_macro_keyword(const char* string) {
    for (const char* keyword : macro_keywords) {
        if (std::strcmp(string, keyword) == 0) {
            return true;
        }
    }
    return false;
}

void append_table_text(char* sequence, const char* const (&table)[16], char digit) {
    int value = color_digit(digit);
    if (value >= 0) {
        std::strcat(sequence, table[value]);
    }
}

}  // namespace

display_code_kind check_string(const char* string) {
    if (is_color_code(string)) return COLOR_CODE;
    if (is_macro_keyword(string)) return MACRO_KEYWORD;
    return NEITHER;
}

// The second character picks the foreground, the first the background; a
// character that is no colour digit adds nothing.
void set_color(const char* color) {
    char sequence[20] = {static_cast<char>(ESC), '['};
    if (color[0] != '\0') {
        append_table_text(sequence, foreground_texts, color[1]);
    }
    append_table_text(sequence, background_texts, color[0]);
    send_out(sequence);
}
