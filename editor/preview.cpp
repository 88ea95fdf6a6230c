// The colour preview: the document as a caller of the BBS sees it, 25 lines
// a page on rows 1 to 25, colour codes turned into colours and macro
// keywords left out. Colours carry on across lines and pages, as they do
// when the BBS shows the file.
#include <cstddef>

#include "door/door.h"
#include "editor/ornavel.h"

namespace {

enum { PAGE_LINES = SCREEN_ROWS };

// Collects text to be sent in one piece.
class pending_text {
public:
    void add(char c) { text_[length_++] = c; }
    const char* text() {
        text_[length_] = '\0';
        return text_;
    }
    void send() {
        if (length_ > 0) {
            send_out(text());
        }
        length_ = 0;
    }
    void drop() { length_ = 0; }

private:
    char text_[LINE_CAPACITY + 1];
    std::size_t length_ = 0;
};

// Sends one document line. Text between two "@" signs is a candidate: a
// colour code becomes its colour, a macro keyword disappears, anything
// else is shown with its opening "@", and its closing "@" then opens the
// next candidate.
void preview_line(const char* line) {
    pending_text temp_string;
    const char* at = line;
    while (*at != '\0') {
        if (*at != '@') {
            temp_string.add(*at++);
            continue;
        }
        temp_string.send();
        for (++at; *at != '\0' && *at != '@'; ++at) {
            temp_string.add(*at);
        }
        if (*at == '\0') {
            send_out("@");
            break;
        }
        const display_code_kind code_type = check_string(temp_string.text());
        if (code_type == COLOR_CODE) {
            set_color(temp_string.text());
            temp_string.drop();
            ++at;
        } else if (code_type == MACRO_KEYWORD) {
            temp_string.drop();
            ++at;
        } else {
            send_out("@");
            temp_string.send();
        }
    }
    temp_string.send();
}

void redraw_main_screen() {
    clear_screen();
    draw_header_row();
    main_menu_text();
    display_file(file_disp_line, file_disp_col, WINDOW_FIRST_ROW);
}

}  // namespace

// Every key goes on to the next page; a key sequence (a remote cursor key)
// is used up whole, so it turns exactly one page.
void color_preview() {
    int page_no = 0;
    clear_screen();
    for (int line = 1; line < DOC_SLOTS && !is_end_marker(line); ++line) {
        if (line - PAGE_LINES * page_no > PAGE_LINES) {
            wait_key_and_drain();
            clear_screen();
            ++page_no;
        }
        set_cursor(line - PAGE_LINES * page_no, 1);
        erase_line();
        preview_line(disp_file[line].line);
    }
    reset_ansi();
    erase_line();
    key_in();
    redraw_main_screen();
}
