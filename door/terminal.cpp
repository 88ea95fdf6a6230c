// DOOR: the terminal output primitives. Each one asks the drop-file record
// for the caller's port on every call: bytes go to the port when one is in
// use, else to the local screen.
#include <cstddef>
#include <cstring>

#include "door/door.h"
#include "platform/console.h"

namespace {

bool port_in_use() {
    return Node1.get_port() != 0;
}

// Sends ESC followed by `after_esc`: on the port the ESC as a byte and the
// rest as a string, locally in one write so the screen changes at once.
void send_sequence(const char* after_esc) {
    if (port_in_use()) {
        com1 << static_cast<char>(ESC);
        com1 << after_esc;
        return;
    }
    char sequence[32];
    std::size_t length = std::strlen(after_esc);
    sequence[0] = static_cast<char>(ESC);
    std::memcpy(sequence + 1, after_esc, length);
    console_write(sequence, length + 1);
}

// Writes `value` in decimal without leading zeros; returns the end.
char* append_decimal(char* out, int value) {
    if (value < 0) {
        *out++ = '-';
    }
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

// What an ESC in document text becomes: a green "e", then attributes off.
const char VISIBLE_ESC[] = "\x1b[32me\x1b[0m";
constexpr std::size_t VISIBLE_ESC_LENGTH = sizeof VISIBLE_ESC - 1;

// Room for rendered text in one piece; the zero byte takes the last slot.
constexpr std::size_t RENDER_CAPACITY = 255;

}  // namespace

void set_cursor(int row, int col) {
    char text[32];
    char* end = text;
    *end++ = '[';
    end = append_decimal(end, row);
    *end++ = ';';
    end = append_decimal(end, col);
    *end++ = 'H';
    *end = '\0';
    send_sequence(text);
}

void clear_screen() {
    send_sequence("[2J");
}

void home_cursor() {
    send_sequence("[H");
}

void set_blink() {
    send_sequence("[5m");
}

void reset_ansi() {
    send_sequence("[0m");
}

void erase_line() {
    send_sequence("[K");
}

void send_out(const char* string) {
    if (port_in_use()) {
        com1 << string;
        return;
    }
    console_write(string, std::strlen(string));
}

// A row full of escape characters renders to far more than one buffer
// holds; it goes out in several pieces rather than being cut, and no
// replacement is ever split between two pieces.
void send_out_2(const char* string) {
    char rendered[RENDER_CAPACITY];
    std::size_t used = 0;
    for (const char* next = string; *next != '\0'; ++next) {
        const char* piece = *next == ESC ? VISIBLE_ESC : next;
        std::size_t length = *next == ESC ? VISIBLE_ESC_LENGTH : 1;
        if (used + length > RENDER_CAPACITY - 1) {
            rendered[used] = '\0';
            send_out(rendered);
            used = 0;
        }
        std::memcpy(rendered + used, piece, length);
        used += length;
    }
    if (used > 0) {
        rendered[used] = '\0';
        send_out(rendered);
    }
}
