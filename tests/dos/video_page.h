// A screen written by a DOS program of the tests (screen_dump.h there):
// the 80x25 text page of video memory and the BIOS cursor, read back.
#pragma once

#include <string>

namespace dos {

class VideoPage {
public:
    // An empty page (every row blank) when `dump` is not a whole dump.
    explicit VideoPage(const std::string& dump);
    bool valid() const { return valid_; }
    // Row `row` (1-25) as PC bytes, trailing blanks trimmed.
    std::string row(int row) const;
    // The attribute byte of a cell (1-based): bits 0-3 foreground, 4-6
    // background, 7 blink.
    int attribute(int row, int col) const;
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    // Every non-blank row, numbered: for failure messages.
    std::string text() const;

private:
    std::string cells_;
    bool valid_;
    int cursor_row_ = 0;
    int cursor_col_ = 0;
};

}  // namespace dos
