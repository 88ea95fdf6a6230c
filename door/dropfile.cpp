// DROPFILE: reading door.sav, one line per field, the way the host BBS
// writes it.
#include "door/dropfile.h"

#include <cstddef>
#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"

namespace {

// ---- the record's layout, line by line ------------------------------------

// A field of the record: where it lies and, for text, its width in bytes
// (the terminating zero included). Width 0 marks a 16-bit number.
struct field_layout {
    std::size_t offset;
    std::size_t width;
};

// clang-format off
#define TEXT_FIELD(name) {offsetof(door_file, name), sizeof(door_file::name)}
#define NUMBER_FIELD(name) {offsetof(door_file, name), 0}

const field_layout drop_file_lines[] = {
    TEXT_FIELD(com_port),       NUMBER_FIELD(baud1),
    NUMBER_FIELD(data_bits),    NUMBER_FIELD(stop_bits),
    NUMBER_FIELD(baud2),        TEXT_FIELD(field6),
    TEXT_FIELD(field7),         TEXT_FIELD(field8),
    TEXT_FIELD(field9),         TEXT_FIELD(user_name),
    TEXT_FIELD(calling_from),   TEXT_FIELD(voice_phone),
    TEXT_FIELD(data_phone),     TEXT_FIELD(password),
    NUMBER_FIELD(security_level), NUMBER_FIELD(field16),
    TEXT_FIELD(bbs_date),       NUMBER_FIELD(sec_left),
    NUMBER_FIELD(min_left),     TEXT_FIELD(field20),
    NUMBER_FIELD(field21),      TEXT_FIELD(field22),
    TEXT_FIELD(field23),        NUMBER_FIELD(field24),
    TEXT_FIELD(field25_date),   NUMBER_FIELD(field26),
    TEXT_FIELD(default_protocol), NUMBER_FIELD(field28),
    NUMBER_FIELD(field29),      NUMBER_FIELD(field30),
    NUMBER_FIELD(field31),      TEXT_FIELD(birth_date),
    TEXT_FIELD(path1),          TEXT_FIELD(wc_path),
    TEXT_FIELD(first_name),     TEXT_FIELD(field36),
    TEXT_FIELD(field37_time),   TEXT_FIELD(field38),
    TEXT_FIELD(field39),        TEXT_FIELD(field40),
    NUMBER_FIELD(field41),      NUMBER_FIELD(field42),
    TEXT_FIELD(field43_date),   TEXT_FIELD(bbs_time),
    TEXT_FIELD(field45_time),   NUMBER_FIELD(field46),
    NUMBER_FIELD(field47),      NUMBER_FIELD(field48),
    NUMBER_FIELD(field49),      TEXT_FIELD(mothers_maiden_name),
    NUMBER_FIELD(field51),      NUMBER_FIELD(field52),
};

#undef TEXT_FIELD
#undef NUMBER_FIELD
// clang-format on

static_assert(sizeof drop_file_lines / sizeof drop_file_lines[0] == 52, "door.sav has 52 lines");

// ---- reading lines ----------------------------------------------------------

// At most this many characters are taken for one field; the rest of a
// longer line is what the next field receives, as the host's own reader
// does with its 81-byte buffer.
constexpr std::size_t LINE_LIMIT = 80;

class line_reader {
public:
    explicit line_reader(int handle) : handle_(handle), ended_(handle < 0) {}

    // Reads the next line, without its line end, into `line`. False when
    // the data ended before a character or a line end; from then on every
    // read fails.
    bool read(char (&line)[LINE_LIMIT + 1]) {
        if (ended_) {
            return false;
        }
        std::size_t count = 0;
        bool line_end_seen = false;
        while (count < LINE_LIMIT) {
            int byte = text_read_byte(handle_);
            if (byte < 0) {
                ended_ = true;
                break;
            }
            if (byte == '\n') {
                line_end_seen = true;
                break;
            }
            line[count++] = static_cast<char>(byte);
        }
        line[count] = '\0';
        return count > 0 || line_end_seen;
    }

private:
    int handle_;
    bool ended_;
};

// ---- parsing a line into its field -----------------------------------------

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of `c` as a digit, or a value of at least 16 when it is none.
unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

// Reads an integer as C's base-0 conversion does (optional sign, "0x" for
// hexadecimal, a leading 0 for octal) and keeps its low 16 bits, however
// long the number is. False when the text holds no integer there.
bool parse_number(const char* text, std::uint16_t& value) {
    while (is_space(*text))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;

    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && digit_value(text[2]) < 16) {
        base = 16;
        text += 2;
    } else if (text[0] == '0') {
        base = 8;
    }
    if (digit_value(*text) >= base) {
        return false;
    }
    unsigned long low_bits = 0;
    for (; digit_value(*text) < base; ++text) {
        low_bits = (low_bits * base + digit_value(*text)) & 0xFFFFu;
    }
    if (negative) {
        low_bits = (0x10000ul - low_bits) & 0xFFFFu;
    }
    value = static_cast<std::uint16_t>(low_bits);
    return true;
}

// Nothing is trimmed: blanks count like other characters.
void store_text(char* field, std::size_t width, const char* line) {
    std::size_t length = std::strlen(line);
    if (length > width - 1) length = width - 1;
    std::memcpy(field, line, length);
    field[length] = '\0';
}

void store_line(door_file& record, const field_layout& layout, const char* line) {
    char* field = reinterpret_cast<char*>(&record) + layout.offset;
    if (layout.width > 0) {
        store_text(field, layout.width, line);
        return;
    }
    std::uint16_t value;
    if (parse_number(line, value)) {
        std::memcpy(field, &value, sizeof value);
    }
}

const char CANNOT_OPEN[] = "Cannot open DOOR.SAV";

const char* file_read = nullptr;

}  // namespace

DropFile::DropFile(int) : door_file{} {
    int handle = text_open_read("door.sav");
    if (handle < 0) {
        error_write(CANNOT_OPEN, sizeof CANNOT_OPEN - 1);
    } else {
        file_read = "door.sav";
    }
    line_reader reader(handle);
    char line[LINE_LIMIT + 1];
    for (const field_layout& layout : drop_file_lines) {
        if (reader.read(line)) {
            store_line(*this, layout, line);
        }
    }
    if (handle >= 0) {
        text_close(handle);
    }
}

int DropFile::get_port() {
    static const char* const port_names[] = {"COM1:", "COM2:", "COM3:", "COM4:"};
    for (int index = 0; index < 4; ++index) {
        if (std::strcmp(com_port, port_names[index]) == 0) {
            return index + 1;
        }
    }
    return 0;
}

unsigned DropFile::get_baud() {
    return baud1;
}

const char* drop_file_read() {
    return file_read;
}
