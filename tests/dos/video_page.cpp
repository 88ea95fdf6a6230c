/*
 * Splits a 4002-byte dump into 4000 bytes of cells, a character and an attribute each, and a
 * zero-based cursor column and row, which become 1-based; a dump of another size gives zeroed
 * cells and a cursor at 0, 0.
 */
#include "tests/dos/video_page.h"

namespace dos {

enum { ROWS = 25, COLUMNS = 80, PAGE_BYTES = ROWS * COLUMNS * 2 };

VideoPage::VideoPage(const std::string& dump)
    : cells_(dump.size() == PAGE_BYTES + 2 ? dump.substr(0, PAGE_BYTES) : std::string(PAGE_BYTES, '\0')),
      valid_(dump.size() == PAGE_BYTES + 2) {
    if (valid_) {
        cursor_col_ = static_cast<unsigned char>(dump[PAGE_BYTES]) + 1;
        cursor_row_ = static_cast<unsigned char>(dump[PAGE_BYTES + 1]) + 1;
    }
}

std::string VideoPage::row(int row) const {
    std::string text;
    for (int col = 0; col < COLUMNS; ++col) {
        char c = cells_[((row - 1) * COLUMNS + col) * 2];
        text += c == '\0' ? ' ' : c;
    }
    // In a blank row the search gives npos, and npos + 1 wraps to 0, so the result is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

int VideoPage::attribute(int row, int col) const {
    return static_cast<unsigned char>(cells_[((row - 1) * COLUMNS + col - 1) * 2 + 1]);
}

std::string VideoPage::text() const {
    std::string all;
    for (int r = 1; r <= ROWS; ++r)
        if (!row(r).empty()) all += std::to_string(r) + ": " + row(r) + "\n";
    return all;
}

}  // namespace dos
