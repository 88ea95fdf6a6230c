// Moving the whole document between the display file and the buffer: "N"
// empties it, "L" loads the file, "S" saves it. Each asks first, shows its
// progress on row 24 and ends with the menu legend.
#include <cstring>

#include "door/door.h"
#include "editor/ornavel.h"
#include "platform/os_services.h"

seen_file last_seen = {};

namespace {

enum { PROGRESS_ROW = LEGEND_BOTTOM_ROW, WARNING_ROW = LEGEND_MIDDLE_ROW, NO_BYTE = -1 };

// Joins drive, path and file into `edit_file`. A name that does not fit is
// refused rather than cut: a cut name could open some other file.
bool build_edit_file(char (&edit_file)[EDIT_FILE_LENGTH + 1]) {
    const std::size_t drive_length = std::strlen(drive);
    const std::size_t path_length = std::strlen(path);
    const std::size_t file_length = std::strlen(file);
    if (drive_length + path_length + file_length > EDIT_FILE_LENGTH) {
        return false;
    }
    std::memcpy(edit_file, drive, drive_length);
    std::memcpy(edit_file + drive_length, path, path_length);
    std::memcpy(edit_file + drive_length + path_length, file, file_length + 1);
    return true;
}

void remember(const char* edit_file, bool stamped, const file_stamp& stamp) {
    last_seen.known = stamped;
    std::strcpy(last_seen.name, edit_file);
    last_seen.stamp = stamp;
}

// DOS names match whatever their case.
bool same_dos_name(const char* a, const char* b) {
    for (; *a != '\0' && upper_case(*a) == upper_case(*b); ++a, ++b) {
    }
    return upper_case(*a) == upper_case(*b);
}

// A file that is gone holds no work to lose, and one this door has not
// seen under this name is what the overwrite question is about.
bool changed_since_seen(const char* edit_file) {
    file_stamp now;
    if (!last_seen.known || !same_dos_name(last_seen.name, edit_file) || !text_file_stamp(edit_file, now)) {
        return false;
    }
    return now.size != last_seen.stamp.size ||
           std::memcmp(now.identity, last_seen.stamp.identity, sizeof now.identity) != 0;
}

void set_from_slot_to_end(int first_slot) {
    for (int slot = first_slot; slot < DOC_SLOTS; ++slot) {
        std::strcpy(disp_file[slot].line, END_MARKER);
    }
}

void reset_view() {
    file_disp_line = 1;
    file_disp_col = 1;
    display_file(1, 1, WINDOW_FIRST_ROW);
    cursor_x = 1;
    cursor_y = WINDOW_FIRST_ROW;
}

void show_progress(const char* text) {
    set_cursor(WARNING_ROW, 1);
    erase_line();
    set_cursor(PROGRESS_ROW, 1);
    erase_line();
    send_out(text);
}

// A failure text behind the progress on row 24, seen until a key.
void report_failure(const char* text) {
    send_out(text);
    wait_key_and_drain();
}

// Lines of a display file: a line ends at a line feed, at a NUL (whose
// rest of the line is dropped) or after 256 characters, when the rest of a
// longer line becomes the next line. A line feed right behind 256
// characters still ends that line, so a full line does not come back as
// two. The file's text comes in blocks, so that dropping the rest of a
// long line costs one search per block, not one call per byte.
class line_reader {
public:
    explicit line_reader(int handle) : handle_(handle) {}

    bool has_more() { return next_ < filled_ || refill(); }

    // Reads the next line into `text`; false at the end of the data.
    bool read_line(char (&text)[LINE_CAPACITY + 1]) {
        if (!has_more()) {
            return false;
        }
        std::size_t length = 0;
        for (int byte = next_byte(); byte != NO_BYTE && byte != '\n'; byte = next_byte()) {
            if (byte == '\0') {
                skip_rest_of_line();
                break;
            }
            text[length++] = static_cast<char>(byte);
            if (length == LINE_CAPACITY) {
                skip_line_feed();
                break;
            }
        }
        text[length] = '\0';
        return true;
    }

private:
    enum { BLOCK_SIZE = 512 };

    bool refill() {
        next_ = 0;
        filled_ = text_read(handle_, block_, BLOCK_SIZE);
        return filled_ > 0;
    }

    int next_byte() {
        if (!has_more()) {
            return NO_BYTE;
        }
        return static_cast<unsigned char>(block_[next_++]);
    }

    void skip_line_feed() {
        if (has_more() && block_[next_] == '\n') {
            ++next_;
        }
    }

    void skip_rest_of_line() {
        while (has_more()) {
            const void* line_feed = std::memchr(block_ + next_, '\n', filled_ - next_);
            if (line_feed != nullptr) {
                next_ = static_cast<std::size_t>(static_cast<const char*>(line_feed) - block_) + 1;
                return;
            }
            next_ = filled_;
        }
    }

    int handle_;
    char block_[BLOCK_SIZE];
    std::size_t filled_ = 0;
    std::size_t next_ = 0;
};

// False when the file held more lines than the document takes.
bool read_document(int handle) {
    line_reader reader(handle);
    number_of_lines = 1;
    while (number_of_lines <= DOC_LINES && reader.read_line(disp_file[number_of_lines].line)) {
        ++number_of_lines;
        send_out(".");
    }
    set_from_slot_to_end(number_of_lines);
    if (number_of_lines > DOC_LINES && reader.has_more()) {
        set_cursor(WARNING_ROW, 1);
        erase_line();
        send_out("Warning. Loaded file is > ");
        send_out("50");
        send_out(" lines long. Saving will truncate file!");
        wait_key_and_drain();
        return false;
    }
    return true;
}

// Writes the document's lines up to its end marker; false as soon as a
// write fails, since nothing written after that could be kept.
bool write_document(int handle) {
    for (number_of_lines = 1; number_of_lines <= DOC_LINES; ++number_of_lines) {
        if (is_end_marker(number_of_lines)) {
            break;
        }
        const char* text = disp_file[number_of_lines].line;
        if (!text_write(handle, text, std::strlen(text)) || !text_write(handle, "\n", 1)) {
            return false;
        }
        send_out(".");
    }
    return true;
}

// Another node's save since this door's load or save is replaced only when
// the user says so once more; a refusal is logged.
bool may_replace(const char* edit_file) {
    if (!changed_since_seen(edit_file) ||
        ask_continue("Warning! File changed on disk since it was loaded or saved!")) {
        return true;
    }
    log_file_event("save", edit_file, "not saved: changed on disk since loaded or saved", -1, 0);
    return false;
}

// Writes the document to the open `handle` and puts it in place.
void write_and_close(int handle, const char* edit_file) {
    const bool written = write_document(handle);
    if (!text_close(handle) || !written) {
        log_file_event("save", edit_file, "cannot write, old file kept", -1, 0);
        report_failure(" Cannot write File");
        return;
    }
    file_stamp stamp = {};
    const bool stamped = text_file_stamp(edit_file, stamp);
    remember(edit_file, stamped, stamp);
    log_file_event("save", edit_file, "saved", number_of_lines - 1, stamp.size);
}

// Reads the document from the open `handle`. Stamped before reading, so
// that a change made while the file is read shows at the next save; only
// once the file is open, so that a drive that is not ready is reported
// once.
void read_and_close(int handle, const char* edit_file) {
    file_stamp stamp = {};
    const bool stamped = text_file_stamp(edit_file, stamp);
    const bool whole = read_document(handle);
    text_close(handle);
    remember(edit_file, stamped, stamp);
    log_file_event("load", edit_file, whole ? "loaded" : "loaded the first 50 lines", number_of_lines - 1,
                   stamp.size);
}

}  // namespace

void new_file(int first_call) {
    if (!first_call && !ask_continue("Warning! Any editing done will be lost!")) {
        return;
    }
    set_from_slot_to_end(0);
    reset_view();
    main_menu_text();
}

void load_file() {
    if (!ask_continue("Warning! Any editing done will be lost!")) {
        return;
    }
    show_progress("Loading file");
    char edit_file[EDIT_FILE_LENGTH + 1];
    const bool named = build_edit_file(edit_file);
    const int handle = named ? text_open_read(edit_file) : -1;
    if (handle < 0) {
        log_file_event("load", named ? edit_file : file, named ? "cannot open" : "name too long", -1, 0);
        report_failure(" Cannot open File");
        main_menu_text();
        return;
    }
    read_and_close(handle, edit_file);
    reset_view();
    main_menu_text();
}

// The new contents replace the old file only when every write and the
// close succeeded; otherwise the old file stays and the user is told.
void save_file() {
    if (!ask_continue("Warning! Existing file will be permanently overwritten!")) {
        return;
    }
    char edit_file[EDIT_FILE_LENGTH + 1];
    const bool named = build_edit_file(edit_file);
    if (named && !may_replace(edit_file)) {
        return;
    }
    show_progress("Saving file");
    const int handle = named ? text_open_write(edit_file) : -1;
    if (handle < 0) {
        log_file_event("save", named ? edit_file : file, named ? "cannot open" : "name too long", -1, 0);
        report_failure(" Cannot open File");
        main_menu_text();
        return;
    }
    write_and_close(handle, edit_file);
    main_menu_text();
}
