// DOOR: a line of text for the sysop (a message on the error stream, a
// line of the log), built in a buffer of its own since the door has no
// heap. Texts and numbers are appended; what would not fit is cut, never
// overrun. `Whole` is the class that derives from it, so that a chain of
// appends can end in that class's own calls.
#pragma once

#include <cstddef>

template <class Whole, std::size_t Capacity>
class TextLine {
public:
    Whole& operator<<(const char* text) {
        while (*text != '\0' && length_ < Capacity) {
            text_[length_++] = *text++;
        }
        text_[length_] = '\0';
        return whole();
    }
    Whole& operator<<(unsigned long number) {
        char digits[12];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        char in_order[12];
        for (std::size_t i = 0; i < count; ++i) {
            in_order[i] = digits[count - 1 - i];
        }
        in_order[count] = '\0';
        return *this << in_order;
    }

protected:
    const char* text() const { return text_; }
    std::size_t length() const { return length_; }

private:
    Whole& whole() { return static_cast<Whole&>(*this); }

    char text_[Capacity + 1] = {};
    std::size_t length_ = 0;
};
