// DROPFILE: reading the drop file, one line per field, the way the host
// BBS writes it.
#include "door/dropfile.h"

#include <cstddef>
#include <cstring>

#include "door/text_line.h"
#include "platform/console.h"
#include "platform/launch.h"
#include "platform/os_services.h"

namespace {

// ---- the record's layout, line by line ------------------------------------

// A field of a record: where it lies and, for text, its width in bytes
// (the terminating zero included). Width 0 marks a number of
// `number_size` bytes.
struct field_layout {
    std::size_t offset;
    std::size_t width;
    std::size_t number_size;
};

// clang-format off
#define TEXT_FIELD(name) {offsetof(door_file, name), sizeof(door_file::name), 0}
#define NUMBER_FIELD(name) {offsetof(door_file, name), 0, sizeof(door_file::name)}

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

#define TEXT_FIELD(name) {offsetof(door32_file, name), sizeof(door32_file::name), 0}
#define NUMBER_FIELD(name) {offsetof(door32_file, name), 0, sizeof(door32_file::name)}

const field_layout door32_lines[] = {
    NUMBER_FIELD(comm_type),    NUMBER_FIELD(handle),
    NUMBER_FIELD(speed),        TEXT_FIELD(bbs_name),
    TEXT_FIELD(user_record),    TEXT_FIELD(real_name),
    TEXT_FIELD(alias),          TEXT_FIELD(security_level),
    TEXT_FIELD(minutes_left),   TEXT_FIELD(emulation),
    NUMBER_FIELD(node),
};

#undef TEXT_FIELD
#undef NUMBER_FIELD
// clang-format on

static_assert(sizeof drop_file_lines / sizeof drop_file_lines[0] == 52, "door.sav has 52 lines");
static_assert(sizeof door32_lines / sizeof door32_lines[0] == 11, "DOOR32.SYS has 11 lines");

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
// hexadecimal, a leading 0 for octal) and keeps its low 32 bits, however
// long the number is. False when the text holds no integer there.
bool parse_number(const char* text, std::uint32_t& value) {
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
    std::uint32_t low_bits = 0;
    for (; digit_value(*text) < base; ++text) {
        low_bits = low_bits * base + digit_value(*text);
    }
    value = negative ? 0u - low_bits : low_bits;
    return true;
}

// Nothing is trimmed: blanks count like other characters.
void store_text(char* field, std::size_t width, const char* line) {
    std::size_t length = std::strlen(line);
    if (length > width - 1) length = width - 1;
    std::memcpy(field, line, length);
    field[length] = '\0';
}

// A number field receives the low bits of the number that fit it.
void store_line(void* record, const field_layout& layout, const char* line) {
    char* field = static_cast<char*>(record) + layout.offset;
    if (layout.width > 0) {
        store_text(field, layout.width, line);
        return;
    }
    std::uint32_t value;
    if (!parse_number(line, value)) {
        return;
    }
    if (layout.number_size == sizeof(std::uint16_t)) {
        const auto low = static_cast<std::uint16_t>(value & 0xFFFFu);
        std::memcpy(field, &low, sizeof low);
    } else {
        std::memcpy(field, &value, sizeof value);
    }
}

// Reads one line per field of `layout` into `record`. Line 1 as read is
// kept in `first_line`, for the messages about it.
template <std::size_t N>
void read_fields(int handle, void* record, const field_layout (&layout)[N],
                 char (&first_line)[LINE_LIMIT + 1]) {
    line_reader reader(handle);
    char line[LINE_LIMIT + 1];
    first_line[0] = '\0';
    for (std::size_t index = 0; index < N; ++index) {
        if (reader.read(line)) {
            store_line(record, layout[index], line);
            if (index == 0) std::memcpy(first_line, line, sizeof line);
        }
    }
}

// ---- what the door tells the sysop about its drop file ---------------------

// A message for the error stream, built in a buffer of its own: no line
// of the file is longer than LINE_LIMIT, and each byte shows as at most
// four.
class message : public TextLine<message, LINE_LIMIT * 4 + 159> {
public:
    message& quoted(const char* line) {
        static const char hex[] = "0123456789ABCDEF";
        *this << "\"";
        for (const char* at = line; *at != '\0'; ++at) {
            const auto byte = static_cast<unsigned char>(*at);
            if (byte >= 32 && byte < 127) {
                const char one[] = {*at, '\0'};
                *this << one;
            } else {
                const char escaped[] = {'\\', 'x', hex[byte >> 4], hex[byte & 15], '\0'};
                *this << escaped;
            }
        }
        return *this << "\"";
    }
    void send_line() { (*this << "\n").send(); }
    void send() { error_write(text(), length()); }
};

const char RUNS_LOCALLY[] = "; the door runs on the local console";

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// What a sysop would take for a port name at a glance, though it names
// none: the name in lower case or without its colon, behind a UTF-8
// byte-order mark or blanks, or with blanks after a name without colon.
bool nearly_port_name(const char* line) {
    static const char byte_order_mark[] = "\xEF\xBB\xBF";
    if (line[0] == byte_order_mark[0] && line[1] == byte_order_mark[1] && line[2] == byte_order_mark[2])
        line += 3;
    while (is_blank(*line))
        ++line;
    if (upper(line[0]) != 'C' || upper(line[1]) != 'O' || upper(line[2]) != 'M' || line[3] < '1' ||
        line[3] > '4') {
        return false;
    }
    line += 4;
    if (*line == ':') ++line;
    while (is_blank(*line))
        ++line;
    return *line == '\0';
}

void name_port_trap(const char* source, const char* first_line) {
    message text;
    text << source << " line 1 is ";
    text.quoted(first_line) << ", not a port name (COM1: to COM4:)" << RUNS_LOCALLY;
    text.send_line();
}

// ---- DOOR32.SYS: the line the BBS hands over --------------------------------

constexpr std::uint32_t FASTEST_DRIVER_SPEED = 57600;

void set_port_name(door_file& record, int port) {
    const char name[] = {'C', 'O', 'M', static_cast<char>('0' + port), ':', '\0'};
    std::memcpy(record.com_port, name, sizeof name);
}

// Turns lines 1 to 3 into the port and speed the rest of the program
// reads, once the machine has taken the line over.
void take_over_door32_line(door_file& record, const door32_file& door32, const char* first_line) {
    std::uint32_t ignored;
    const bool has_number = parse_number(first_line, ignored);
    if (has_number && door32.comm_type == 0) {
        return;
    }
    if (!has_number || (door32.comm_type != 1 && door32.comm_type != 2)) {
        message text;
        text << "DOOR32.SYS line 1 is ";
        text.quoted(first_line) << ", not a comm type (0 local, 1 serial, 2 telnet)" << RUNS_LOCALLY;
        text.send_line();
        return;
    }
    const int port = take_over_line(door32.comm_type, static_cast<long>(door32.handle), door32.speed);
    if (port < 1 || port > 4) {
        message text;
        text << "DOOR32.SYS: comm type " << static_cast<unsigned long>(door32.comm_type) << " on handle "
             << static_cast<unsigned long>(door32.handle) << " cannot be reached here" << RUNS_LOCALLY;
        text.send_line();
        return;
    }
    set_port_name(record, port);
    const std::uint32_t speed = door32.speed > FASTEST_DRIVER_SPEED ? FASTEST_DRIVER_SPEED : door32.speed;
    record.baud1 = static_cast<std::uint16_t>(speed);
}

// ---- which file ---------------------------------------------------------------

// True when `name` ends in `ending`, compared without regard to case.
bool ends_with(const char* name, const char* ending) {
    const std::size_t length = std::strlen(name);
    const std::size_t ending_length = std::strlen(ending);
    if (length < ending_length) return false;
    for (std::size_t i = 0; i < ending_length; ++i) {
        if (upper(name[length - ending_length + i]) != upper(ending[i])) return false;
    }
    return true;
}

// With no line end: the words the door has always used for door.sav.
void say_cannot_open(const char* name) {
    message text;
    (text << "Cannot open " << name).send();
}

const char* file_read = nullptr;

}  // namespace

DropFile::DropFile(int) : door_file{}, door32{} {
    file_read = nullptr;
    door32.node = -1;
    const char* named = named_drop_file();
    if (named == nullptr) {
        read_first_found();
    } else if (!read_file(named, named, ends_with(named, "32.SYS"))) {
        say_cannot_open(named);
    }
}

// door.sav first, read as it always was; the drop files BBSes write today
// only when there is none.
void DropFile::read_first_found() {
    if (!read_file("door.sav", "DOOR.SAV", false) && !read_file("door32.sys", "DOOR32.SYS", true) &&
        !read_file("door.sys", "DOOR.SYS", false)) {
        say_cannot_open("DOOR.SAV");
    }
}

// False when the file cannot be opened; nothing is read then. `shown` is
// its name in messages.
bool DropFile::read_file(const char* name, const char* shown, bool door32_format) {
    const int handle = text_open_read(name);
    if (handle < 0) {
        return false;
    }
    file_read = name;
    char first_line[LINE_LIMIT + 1];
    if (door32_format) {
        read_fields(handle, &door32, door32_lines, first_line);
        take_over_door32_line(*this, door32, first_line);
    } else {
        read_fields(handle, static_cast<door_file*>(this), drop_file_lines, first_line);
        if (get_port() == 0 && nearly_port_name(first_line)) {
            name_port_trap(shown, first_line);
        }
    }
    text_close(handle);
    return true;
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

int DropFile::node() const {
    return door32.node >= 0 ? door32.node : -1;
}

const char* drop_file_read() {
    return file_read;
}
