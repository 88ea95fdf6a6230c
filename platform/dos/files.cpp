// Text files through DOS handles. DOS moves bytes only, so the text mode
// is ours: carriage returns dropped and Ctrl-Z ending the data on reading,
// each line feed written as CR LF. A file opened for writing is a fresh
// temporary file beside the target; only a clean close puts it in the
// target's place, so a failed save leaves the old file as it was. DOS
// cannot rename over a file, so the old file moves aside first; a journal
// in the node directory names the three files while neither text holds
// the target's name, and the first file call of the next run settles
// what a power cut or a forced end left there.
#include "platform/dos/files.h"

#include <cstring>

#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"
#include "platform/os_services.h"

enum { OPEN_FILES = 4, READ_BUFFER_SIZE = 512, DOS_NAME_SIZE = 80 };
enum : std::uint16_t {
    DOS_ERROR_FILE_NOT_FOUND = 2,
    DOS_ERROR_ACCESS_DENIED = 5,
    DOS_ERROR_FILE_EXISTS = 80,
};

struct open_file {
    bool in_use;
    bool writing;
    bool write_failed;
    bool drive_failed;  // the program has heard of a critical error on it
    bool at_end;
    std::uint16_t dos_handle;
    std::uint16_t buffered;  // bytes in buffer
    std::uint16_t next;      // next byte to hand out
    char buffer[READ_BUFFER_SIZE];
    char target[DOS_NAME_SIZE];
    char temporary[DOS_NAME_SIZE];
};

static open_file files[OPEN_FILES];

// ---- DOS calls ------------------------------------------------------------

static std::uint16_t offset_of(const void* pointer) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// A call that met a critical error failed, also when DOS was told to
// ignore the error (the answer when the call does not allow failing).
static bool dos_call_succeeded(dos_registers& r) {
    return dos_call(r) && !dos_critical_error_seen;
}

// Read only, and denying other programs nothing (DOS 3.0 and later): with
// SHARE loaded, a file another program holds open then opens all the same
// or fails plainly, where an open in compatibility mode would go through
// the critical-error handler as if the drive had failed.
enum : std::uint16_t { OPEN_READ_DENY_NONE = 0x3D40 };

static bool dos_open(const char* name, std::uint16_t& handle) {
    dos_registers r = {};
    r.ax = OPEN_READ_DENY_NONE;
    r.dx = offset_of(name);
    if (!dos_call_succeeded(r)) return false;
    handle = r.ax;
    return true;
}

// Creates a file that must not exist yet (AH=5Bh); the error code on failure.
static bool dos_create_new(const char* name, std::uint16_t& handle_or_error) {
    dos_registers r = {};
    r.ax = 0x5B00;
    r.dx = offset_of(name);
    bool created = dos_call_succeeded(r);
    handle_or_error = r.ax;
    return created;
}

static bool dos_close(std::uint16_t handle) {
    dos_registers r = {};
    r.ax = 0x3E00;
    r.bx = handle;
    return dos_call(r);
}

// Asks DOS to write the file's buffers and directory entry out now
// (AH=68h, DOS 3.3 and later; an older DOS does so at the close).
static void dos_commit(std::uint16_t handle) {
    dos_registers r = {};
    r.ax = 0x6800;
    r.bx = handle;
    dos_call(r);
}

static bool dos_delete(const char* name) {
    dos_registers r = {};
    r.ax = 0x4100;
    r.dx = offset_of(name);
    return dos_call(r);
}

// The error code on failure: "file not found" means there was nothing to move.
static bool dos_rename(const char* from, const char* to, std::uint16_t& error) {
    dos_registers r = {};
    r.ax = 0x5600;
    r.dx = offset_of(from);
    r.di = offset_of(to);  // ES:DI, and ES is our data segment
    bool renamed = dos_call(r);
    error = r.ax;
    return renamed;
}

static bool dos_read(std::uint16_t handle, char* bytes, std::uint16_t count, std::uint16_t& got) {
    dos_registers r = {};
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = count;
    r.dx = offset_of(bytes);
    if (!dos_call_succeeded(r)) return false;
    got = r.ax;
    return true;
}

// True only when every byte was written: a short count means a full disk.
static bool dos_write(std::uint16_t handle, const char* bytes, std::uint16_t count) {
    dos_registers r = {};
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = count;
    r.dx = offset_of(bytes);
    return dos_call_succeeded(r) && r.ax == count;
}

// False when there is no such file or directory.
static bool read_attributes(const char* name, std::uint16_t& attributes) {
    dos_registers r = {};
    r.ax = 0x4300;
    r.dx = offset_of(name);
    bool found = dos_call(r);
    attributes = r.cx;
    return found;
}

enum : std::uint16_t { ATTRIBUTE_READ_ONLY = 0x01, ATTRIBUTE_LABEL = 0x08, ATTRIBUTE_DIRECTORY = 0x10 };

// A name that exists but must not be replaced: a directory (moving it
// aside would take every file in it along), a volume label, or a file
// marked read-only, which DOS itself refuses to overwrite.
static bool is_protected(const char* name) {
    std::uint16_t attributes;
    return read_attributes(name, attributes) &&
           (attributes & (ATTRIBUTE_READ_ONLY | ATTRIBUTE_LABEL | ATTRIBUTE_DIRECTORY));
}

static bool exists(const char* name) {
    std::uint16_t attributes;
    return read_attributes(name, attributes);
}

// A file, not a directory or a volume label of the same name.
static bool is_plain_file(const char* name) {
    std::uint16_t attributes;
    return read_attributes(name, attributes) && !(attributes & (ATTRIBUTE_LABEL | ATTRIBUTE_DIRECTORY));
}

static bool is_device(std::uint16_t handle) {
    dos_registers r = {};
    r.ax = 0x4400;
    r.bx = handle;
    return dos_call(r) && (r.dx & 0x80);
}

// ---- names ------------------------------------------------------------------

// DOS would take "*" and "?" as a pattern and open the first match, or
// create a file that no DOS command can name again.
static bool has_wildcard(const char* name) {
    for (; *name != '\0'; ++name)
        if (*name == '*' || *name == '?') return true;
    return false;
}

static bool copy_name(char* to, const char* from) {
    std::size_t length = std::strlen(from);
    if (length == 0 || length >= DOS_NAME_SIZE) return false;
    std::memcpy(to, from, length + 1);
    return true;
}

// The length of the drive and directory part of a name ("C:\\ART\\").
static std::size_t directory_length(const char* name) {
    std::size_t length = 0;
    for (std::size_t i = 0; name[i] != '\0'; ++i)
        if (name[i] == '\\' || name[i] == ':') length = i + 1;
    return length;
}

// The files a save makes beside its target are "ORNhhhhT.$$$", hhhh in
// hexadecimal.
static const char hex_digits[] = "0123456789ABCDEF";
enum { BESIDE_NAME_LENGTH = 12 };

// Whether `name` is one that create_beside makes for `target`: the same
// directory, spelled the same, and a name of that form.
static bool is_made_beside(const char* name, const char* target) {
    std::size_t directory = directory_length(target);
    if (directory_length(name) != directory || std::memcmp(name, target, directory) != 0) return false;
    const char* p = name + directory;
    if (std::strlen(p) != BESIDE_NAME_LENGTH || std::memcmp(p, "ORN", 3) != 0 ||
        std::memcmp(p + 7, "T.$$$", 5) != 0)
        return false;
    for (int digit = 0; digit < 4; ++digit)
        if (std::memchr(hex_digits, p[3 + digit], 16) == nullptr) return false;
    return true;
}

// A name in the target's directory that does not exist yet, created empty
// (so that no one else takes it). Names come from the BIOS tick count and
// a counter.
static bool create_beside(const char* target, char* name, std::uint16_t& handle) {
    static std::uint16_t counter;
    std::size_t directory = directory_length(target);
    if (directory + BESIDE_NAME_LENGTH + 1 > DOS_NAME_SIZE) return false;
    std::memcpy(name, target, directory);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint16_t tag = static_cast<std::uint16_t>(bios_tick_count() + counter++);
        char* p = name + directory;
        std::memcpy(p, "ORN", 3);
        for (int digit = 0; digit < 4; ++digit)
            p[3 + digit] = hex_digits[(tag >> (12 - 4 * digit)) & 0xF];
        std::memcpy(p + 7, "T.$$$", 6);
        std::uint16_t handle_or_error;
        if (dos_create_new(name, handle_or_error)) {
            handle = handle_or_error;
            return true;
        }
        if (dos_critical_error_seen ||
            (handle_or_error != DOS_ERROR_FILE_EXISTS && handle_or_error != DOS_ERROR_ACCESS_DENIED))
            return false;
    }
    return false;
}

// ---- the save's journal ------------------------------------------------------

// While a save has the old file aside, ORNSAVE.JNL in the node directory
// (the current one) names target, aside and temporary, one a line:
//
//     ORNAVEL SAVE<CR LF>target<CR LF>aside<CR LF>temporary<CR LF>END<CR LF>
//
// A save is one call of text_close, so one journal at a time is enough.
// The next run reads it as outside input: it renames and deletes only the
// names a save makes beside the journal's target.
static const char journal_name[] = "ORNSAVE.JNL";
static const char journal_first_line[] = "ORNAVEL SAVE";
static const char journal_last_line[] = "END";
enum { JOURNAL_SIZE = 3 * DOS_NAME_SIZE + 32 };

struct save_names {
    char target[DOS_NAME_SIZE];
    char aside[DOS_NAME_SIZE];
    char temporary[DOS_NAME_SIZE];
};

static std::size_t add_line(char* journal, std::size_t used, const char* line) {
    std::size_t length = std::strlen(line);
    std::memcpy(journal + used, line, length);
    std::memcpy(journal + used + length, "\r\n", 2);
    return used + length + 2;
}

// The next line of `text` from `at` into `line`; false when there is no
// whole line or it does not fit.
static bool take_line(const char* text, std::size_t length, std::size_t& at, char* line) {
    const void* end = std::memchr(text + at, '\r', length - at);
    if (end == nullptr) return false;
    std::size_t line_length = static_cast<std::size_t>(static_cast<const char*>(end) - (text + at));
    if (line_length >= DOS_NAME_SIZE || at + line_length + 1 >= length || text[at + line_length + 1] != '\n')
        return false;
    std::memcpy(line, text + at, line_length);
    line[line_length] = '\0';
    at += line_length + 2;
    return true;
}

enum class journal_found { none, whole, unusable, unreadable };

// A journal that a cut left half written was made before anything moved;
// one that names other files than a save makes is not the door's.
static journal_found read_journal(save_names& names) {
    std::uint16_t handle;
    if (!dos_open(journal_name, handle))
        return dos_critical_error_seen ? journal_found::unreadable : journal_found::none;
    char journal[JOURNAL_SIZE];
    std::uint16_t length = 0;
    bool read = dos_read(handle, journal, sizeof journal, length);
    dos_close(handle);
    if (!read) return journal_found::unreadable;
    char first[DOS_NAME_SIZE], last[DOS_NAME_SIZE];
    std::size_t at = 0;
    bool whole = take_line(journal, length, at, first) && take_line(journal, length, at, names.target) &&
                 take_line(journal, length, at, names.aside) &&
                 take_line(journal, length, at, names.temporary) && take_line(journal, length, at, last) &&
                 at == length && std::strcmp(first, journal_first_line) == 0 &&
                 std::strcmp(last, journal_last_line) == 0;
    if (!whole || names.target[0] == '\0' || has_wildcard(names.target) ||
        !is_made_beside(names.aside, names.target) || !is_made_beside(names.temporary, names.target))
        return journal_found::unusable;
    return journal_found::whole;
}

// The target gets a whole text back: the old one from aside when the cut
// came between the renames (the save never said it was done), or, for a
// file that had no old text, the new one, which was whole before the
// journal was written. Then the leftovers go. False when something could
// not be done, and the journal must stay for the next run.
static bool settle(const save_names& names) {
    std::uint16_t error;
    if (!exists(names.target)) {
        const char* whole_text = is_plain_file(names.aside) ? names.aside : names.temporary;
        if (is_plain_file(whole_text) && !dos_rename(whole_text, names.target, error)) return false;
    }
    if (is_plain_file(names.aside) && !dos_delete(names.aside)) return false;
    if (is_plain_file(names.temporary) && !dos_delete(names.temporary)) return false;
    return !dos_critical_error_seen;
}

// What a save cut short left is settled once, by the first file call of a
// run, in an operation of its own: a drive failing there fails nothing
// of the call itself.
static void settle_left_save() {
    dos_operation_begin();
    save_names names;
    switch (read_journal(names)) {
    case journal_found::none:
    case journal_found::unreadable: return;
    case journal_found::unusable: break;
    case journal_found::whole:
        if (!settle(names)) return;
        break;
    }
    dos_delete(journal_name);
}

// A journal the start of the run could not settle is settled now, or the
// save does not go on: writing over it would forget a file left aside.
static bool create_journal(std::uint16_t& handle) {
    if (dos_create_new(journal_name, handle)) return true;
    if (handle != DOS_ERROR_FILE_EXISTS || dos_critical_error_seen) return false;
    settle_left_save();
    return dos_create_new(journal_name, handle);
}

// Written and committed before the old file moves: false when the
// journal could not be made whole, and the save must not go on.
static bool write_journal(const save_names& names) {
    char journal[JOURNAL_SIZE];
    std::size_t used = add_line(journal, 0, journal_first_line);
    used = add_line(journal, used, names.target);
    used = add_line(journal, used, names.aside);
    used = add_line(journal, used, names.temporary);
    used = add_line(journal, used, journal_last_line);
    std::uint16_t handle;
    if (!create_journal(handle)) return false;
    bool written = dos_write(handle, journal, static_cast<std::uint16_t>(used));
    if (written) dos_commit(handle);
    bool closed = dos_close(handle);
    if (written && closed && !dos_critical_error_seen) return true;
    dos_delete(journal_name);
    return false;
}

static void settle_once() {
    static bool settled = false;
    if (settled) return;
    settled = true;
    settle_left_save();
}

void (*dos_save_between_renames)() = nullptr;

// ---- the table of open files ----------------------------------------------

static int free_slot() {
    for (int handle = 0; handle < OPEN_FILES; ++handle)
        if (!files[handle].in_use) return handle;
    return -1;
}

static open_file* file_of(int handle) {
    if (handle < 0 || handle >= OPEN_FILES || !files[handle].in_use) return nullptr;
    return &files[handle];
}

// An operation on an open file. Once its drive has failed, the program
// has been told: the rest of a save (its writes, its close) fails quietly.
static open_file* begin_operation_on(int handle) {
    dos_operation_begin();
    open_file* f = file_of(handle);
    if (f != nullptr && f->drive_failed) dos_critical_error_seen = true;
    return f;
}

// ---- the interface ------------------------------------------------------------

int text_open_read(const char* dos_name) {
    settle_once();
    dos_operation_begin();
    int handle = free_slot();
    if (handle < 0) return -1;
    open_file& f = files[handle];
    f = open_file{};
    if (has_wildcard(dos_name) || !dos_open(dos_name, f.dos_handle)) return -1;
    // CON, NUL, AUX and the like open like files but are not display files.
    if (is_device(f.dos_handle)) {
        dos_close(f.dos_handle);
        return -1;
    }
    f.in_use = true;
    return handle;
}

int text_open_write(const char* dos_name) {
    settle_once();
    dos_operation_begin();
    int handle = free_slot();
    if (handle < 0) return -1;
    open_file& f = files[handle];
    f = open_file{};
    if (has_wildcard(dos_name) || !copy_name(f.target, dos_name) || is_protected(f.target) ||
        dos_critical_error_seen)
        return -1;
    if (!create_beside(f.target, f.temporary, f.dos_handle)) return -1;
    f.in_use = true;
    f.writing = true;
    return handle;
}

// Refills the buffer from the file; false at the end of the data. A
// Ctrl-Z ends the data for good: the buffer stops short of it.
static bool refill(open_file& f) {
    f.next = 0;
    if (f.at_end || !dos_read(f.dos_handle, f.buffer, READ_BUFFER_SIZE, f.buffered) || f.buffered == 0) {
        f.buffered = 0;
        f.at_end = true;
        return false;
    }
    if (const void* stop = std::memchr(f.buffer, 26, f.buffered)) {
        f.buffered = static_cast<std::uint16_t>(static_cast<const char*>(stop) - f.buffer);
        f.at_end = true;
    }
    return true;
}

std::size_t text_read(int handle, char* bytes, std::size_t capacity) {
    open_file* f = begin_operation_on(handle);
    if (f == nullptr || f->writing) return 0;
    std::size_t copied = 0;
    while (copied < capacity) {
        if (f->next == f->buffered && !refill(*f)) break;
        char byte = f->buffer[f->next++];
        if (byte != '\r') bytes[copied++] = byte;
    }
    f->drive_failed = dos_critical_error_seen;
    return copied;
}

int text_read_byte(int handle) {
    char byte;
    return text_read(handle, &byte, 1) == 1 ? static_cast<unsigned char>(byte) : -1;
}

bool text_write(int handle, const char* bytes, std::size_t count) {
    open_file* f = begin_operation_on(handle);
    if (f == nullptr || !f->writing) return false;
    // Converted a buffer's worth at a time and written at once, so that a
    // failure is reported by the call that met it.
    std::uint16_t filled = 0;
    for (std::size_t i = 0; i < count && !f->write_failed; ++i) {
        if (filled + 2 > READ_BUFFER_SIZE) {
            f->write_failed = !dos_write(f->dos_handle, f->buffer, filled);
            filled = 0;
        }
        if (bytes[i] == '\n') f->buffer[filled++] = '\r';
        f->buffer[filled++] = bytes[i];
    }
    if (filled > 0 && !f->write_failed) f->write_failed = !dos_write(f->dos_handle, f->buffer, filled);
    f->drive_failed = dos_critical_error_seen;
    return !f->write_failed;
}

// The new contents take the target's name. The old file, if any, first
// moves aside to a name of its own and is deleted only once the new one
// is in place; should that fail it moves back. The journal covers the
// time the target's name may hold neither.
static bool put_in_place(open_file& f) {
    save_names names;
    std::memcpy(names.target, f.target, sizeof names.target);
    std::memcpy(names.temporary, f.temporary, sizeof names.temporary);
    std::uint16_t aside_handle;
    if (!create_beside(f.target, names.aside, aside_handle)) return false;
    dos_close(aside_handle);
    dos_delete(names.aside);
    if (!write_journal(names)) return false;
    std::uint16_t error;
    bool moved_aside = dos_rename(f.target, names.aside, error);
    if (!moved_aside && (error != DOS_ERROR_FILE_NOT_FOUND || dos_critical_error_seen)) {
        dos_delete(journal_name);
        return false;
    }
    if (dos_save_between_renames != nullptr) dos_save_between_renames();
    if (!dos_rename(f.temporary, f.target, error)) {
        // Left for the next run to settle when the old file cannot go back.
        if (!moved_aside || dos_rename(names.aside, f.target, error)) dos_delete(journal_name);
        return false;
    }
    if (moved_aside) dos_delete(names.aside);
    dos_delete(journal_name);
    return true;
}

bool text_close(int handle) {
    open_file* f = begin_operation_on(handle);
    if (f == nullptr) return false;
    f->in_use = false;
    // The new text is on the disk before the old one moves aside.
    if (f->writing && !f->write_failed) dos_commit(f->dos_handle);
    bool closed = dos_close(f->dos_handle);
    if (!f->writing) return closed;
    if (closed && !f->write_failed && put_in_place(*f)) return true;
    dos_delete(f->temporary);
    return false;
}

// DOS tells a file's last change to two seconds, by the date and time of
// its directory entry (AX=5700h), and its size by a seek to the end.
bool text_file_stamp(const char* dos_name, file_stamp& stamp) {
    dos_operation_begin();
    std::uint16_t handle = 0;
    if (has_wildcard(dos_name) || !dos_open(dos_name, handle)) return false;
    dos_registers when = {};
    when.ax = 0x5700;
    when.bx = handle;
    dos_registers end = {};
    end.ax = 0x4202;
    end.bx = handle;
    const bool known = !is_device(handle) && dos_call(when) && dos_call(end);
    dos_close(handle);
    if (!known) return false;
    stamp = file_stamp{};
    stamp.size = static_cast<unsigned long>(end.dx) << 16 | end.ax;
    const std::uint16_t identity[] = {when.cx, when.dx};
    std::memcpy(stamp.identity, identity, sizeof identity);
    return true;
}
