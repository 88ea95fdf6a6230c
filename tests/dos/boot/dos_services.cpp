// The DOS calls a program makes, served from the file store, and its end.
// Handles 0 to 4 are the devices (what goes to 1 and 2 is the local
// screen); files get 5 and up.
#include <cstring>

#include "tests/dos/boot/kernel.h"

using file_store::entry;

namespace {

enum : std::uint16_t {
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_INVALID_ACCESS = 0x0C,
    ERROR_SHARING_VIOLATION = 0x20,
    ERROR_FILE_EXISTS = 0x50,
    ERROR_FAIL_ON_CRITICAL_ERROR = 0x53,
};
enum : std::uint16_t { FIRST_FILE_HANDLE = 5, FILE_HANDLES = 8, PATH_LIMIT = 80 };
// Where a "$"-ended string without its "$" stops.
enum : std::uint16_t { DOLLAR_STRING_LIMIT = 1024 };

// DOS's InDOS flag: set while a call runs, for a program that wants to
// know whether an interrupt came in the middle of one.
volatile std::uint8_t in_dos;

// ---- registers ----------------------------------------------------------------

std::uint16_t low(std::uint32_t value) {
    return static_cast<std::uint16_t>(value);
}
void set_low(std::uint32_t& reg, std::uint16_t value) {
    reg = (reg & 0xFFFF0000u) | value;
}
std::uint8_t ah() {
    return static_cast<std::uint8_t>(dos_caller.eax >> 8);
}
std::uint8_t al() {
    return static_cast<std::uint8_t>(dos_caller.eax);
}
far_pointer ds_dx() {
    return {dos_caller.ds, low(dos_caller.edx)};
}

void succeed() {
    dos_carry = 0;
}
void fail(std::uint16_t error) {
    set_low(dos_caller.eax, error);
    dos_carry = 1;
}

// ---- names ----------------------------------------------------------------------

// A name as the store keeps it: drive C: and a leading backslash dropped,
// capitals, backslashes. False for another drive, or a name too long for
// DOS or for the store.
bool read_name(far_pointer at, char (&name)[file_store::NAME_SIZE]) {
    char path[PATH_LIMIT + 1];
    std::uint16_t length = 0;
    while (length < PATH_LIMIT &&
           (path[length] = static_cast<char>(far_read(far_advance(at, length)))) != '\0')
        ++length;
    if (length == PATH_LIMIT) return false;
    const char* p = path;
    if (p[0] != '\0' && p[1] == ':') {
        if ((p[0] | 0x20) != 'c') return false;
        p += 2;
    }
    if (*p == '\\' || *p == '/') ++p;
    std::uint16_t n = 0;
    for (; *p != '\0'; ++p) {
        if (n + 1 >= file_store::NAME_SIZE) return false;
        char c = *p == '/' ? '\\' : *p;
        name[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    name[n] = '\0';
    return n > 0;
}

// ---- handles ----------------------------------------------------------------------

struct open_file {
    entry* file;
    std::uint16_t position;
};
open_file handles[FILE_HANDLES];

open_file* file_of_handle(std::uint16_t handle) {
    if (handle < FIRST_FILE_HANDLE || handle >= FIRST_FILE_HANDLE + FILE_HANDLES) return nullptr;
    open_file& f = handles[handle - FIRST_FILE_HANDLE];
    return f.file != nullptr ? &f : nullptr;
}

void give_handle(entry& file) {
    for (std::uint16_t i = 0; i < FILE_HANDLES; ++i)
        if (handles[i].file == nullptr) {
            handles[i] = {&file, 0};
            set_low(dos_caller.eax, FIRST_FILE_HANDLE + i);
            succeed();
            return;
        }
    fail(ERROR_TOO_MANY_OPEN_FILES);
}

// ---- sharing, as SHARE keeps it -----------------------------------------------

// AL of AH=3Dh: bits 0-2 the access, bits 4-6 the sharing mode.
enum : std::uint8_t { READS = 1, WRITES = 2 };
enum : std::uint8_t { COMPATIBILITY = 0, DENY_BOTH = 1, DENY_WRITE = 2, DENY_READ = 3, DENY_NONE = 4 };

std::uint8_t access_of(std::uint8_t mode) {
    static const std::uint8_t access[] = {READS, WRITES, READS | WRITES};
    return access[mode & 7];
}
std::uint8_t sharing_of(std::uint8_t mode) {
    return (mode >> 4) & 7;
}
std::uint8_t denied_by(std::uint8_t mode) {
    static const std::uint8_t denied[] = {0, READS | WRITES, WRITES, READS, 0};
    return denied[sharing_of(mode)];
}
bool valid_open_mode(std::uint8_t mode) {
    return (mode & 7) <= 2 && sharing_of(mode) <= DENY_NONE;
}

// Between two programs a compatibility-mode open shares with nobody;
// otherwise neither may deny what the other does.
bool sharing_conflict(std::uint8_t held, std::uint8_t asked) {
    if (sharing_of(held) == COMPATIBILITY || sharing_of(asked) == COMPATIBILITY) return true;
    return (denied_by(held) & access_of(asked)) != 0 || (denied_by(asked) & access_of(held)) != 0;
}

// ---- files ------------------------------------------------------------------------

// AH=3Ch (replacing a file) and AH=5Bh (only a new one).
void create(bool replace) {
    char name[file_store::NAME_SIZE];
    if (!read_name(ds_dx(), name) || !directory_of_exists(name)) return fail(ERROR_PATH_NOT_FOUND);
    entry* file = find_entry(name);
    if (file != nullptr && (!replace || file->kind != file_store::FILE))
        return fail(replace ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS);
    if (file == nullptr) file = create_entry(name, file_store::FILE);
    if (file == nullptr) return fail(ERROR_ACCESS_DENIED);
    truncate_file(*file, 0);
    give_handle(*file);
}

// The failures the host arranged, in the order DOS meets them: the drive,
// then another program's hold (through INT 24h for a compatibility-mode
// open, a plain error for the others). False when the open is to fail.
bool open_allowed(const entry& file, const char* name, std::uint8_t mode) {
    if (std::strcmp(name, store().failing_name) == 0) {
        raise_critical_error(store().failing_allowed, CRITICAL_DRIVE_NOT_READY);
        fail(ERROR_FAIL_ON_CRITICAL_ERROR);
        return false;
    }
    if (!file.held || !sharing_conflict(file.holder_mode, mode)) return true;
    if (sharing_of(mode) == COMPATIBILITY)
        raise_critical_error(file_store::FAIL_ALLOWED | file_store::RETRY_ALLOWED,
                             CRITICAL_SHARING_VIOLATION);
    fail(ERROR_SHARING_VIOLATION);
    return false;
}

// The sysop's Ctrl-C the host asked for, typed once.
void type_ctrl_c_at_first_open_of(const char* name) {
    if (std::strcmp(name, store().ctrl_c_at_open) != 0) return;
    type_ctrl_c();
    store().ctrl_c_at_open[0] = '\0';
}

// AH=3Dh, with AL the access and sharing mode.
void open() {
    const std::uint8_t mode = al();
    char name[file_store::NAME_SIZE];
    if (!read_name(ds_dx(), name)) return fail(ERROR_PATH_NOT_FOUND);
    type_ctrl_c_at_first_open_of(name);
    if (!valid_open_mode(mode)) return fail(ERROR_INVALID_ACCESS);
    entry* file = find_entry(name);
    if (file == nullptr) return fail(directory_of_exists(name) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    if (file->kind != file_store::FILE) return fail(ERROR_ACCESS_DENIED);
    if (open_allowed(*file, name, mode)) give_handle(*file);
}

void close() {
    open_file* f = file_of_handle(low(dos_caller.ebx));
    if (f == nullptr) return fail(ERROR_INVALID_HANDLE);
    f->file = nullptr;
    succeed();
}

void read() {
    open_file* f = file_of_handle(low(dos_caller.ebx));
    if (f == nullptr) return fail(ERROR_INVALID_HANDLE);
    std::uint16_t got = read_file(*f->file, f->position, ds_dx(), low(dos_caller.ecx));
    f->position = static_cast<std::uint16_t>(f->position + got);
    set_low(dos_caller.eax, got);
    succeed();
}

void write_console(far_pointer from, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i)
        console_put(static_cast<char>(far_read(far_advance(from, i))));
}

// AH=68h: the store's writes are done when the call returns.
void commit() {
    if (file_of_handle(low(dos_caller.ebx)) == nullptr) return fail(ERROR_INVALID_HANDLE);
    succeed();
}

// A write of no bytes cuts the file at the position, as on DOS.
void write() {
    std::uint16_t handle = low(dos_caller.ebx);
    std::uint16_t count = low(dos_caller.ecx);
    set_low(dos_caller.eax, count);
    if (handle == 1 || handle == 2) {
        write_console(ds_dx(), count);
        return succeed();
    }
    open_file* f = file_of_handle(handle);
    if (f == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (count == 0) {
        truncate_file(*f->file, f->position);
        return succeed();
    }
    std::uint16_t written = write_file(*f->file, f->position, ds_dx(), count);
    f->position = static_cast<std::uint16_t>(f->position + written);
    set_low(dos_caller.eax, written);
    succeed();
}

void delete_file() {
    char name[file_store::NAME_SIZE];
    if (!read_name(ds_dx(), name)) return fail(ERROR_PATH_NOT_FOUND);
    entry* file = find_entry(name);
    if (file == nullptr) return fail(ERROR_FILE_NOT_FOUND);
    if (file->kind != file_store::FILE) return fail(ERROR_ACCESS_DENIED);
    remove_entry(*file);
    succeed();
}

// AH=43h: AL=0 reads the attributes into CX (archive for a file); AL=1
// sets them, which the store does not keep.
void attributes() {
    enum : std::uint16_t { ARCHIVE = 0x20, DIRECTORY = 0x10 };
    char name[file_store::NAME_SIZE];
    if (!read_name(ds_dx(), name)) return fail(ERROR_PATH_NOT_FOUND);
    const entry* e = find_entry(name);
    if (e == nullptr) return fail(ERROR_FILE_NOT_FOUND);
    if (al() == 0) set_low(dos_caller.ecx, e->kind == file_store::DIRECTORY ? DIRECTORY : ARCHIVE);
    succeed();
}

// AH=56h: DS:DX to ES:DI, within the folder a name already has or another.
void rename() {
    char from[file_store::NAME_SIZE];
    char to[file_store::NAME_SIZE];
    if (!read_name(ds_dx(), from) || !read_name({dos_caller.es, low(dos_caller.edi)}, to))
        return fail(ERROR_PATH_NOT_FOUND);
    entry* file = find_entry(from);
    if (file == nullptr) return fail(ERROR_FILE_NOT_FOUND);
    if (!directory_of_exists(to)) return fail(ERROR_PATH_NOT_FOUND);
    if (find_entry(to) != nullptr || file->kind != file_store::FILE) return fail(ERROR_ACCESS_DENIED);
    std::strcpy(file->name, to);
    succeed();
}

// AH=42h: moves a file's position to CX:DX from its start (AL=0), from
// the position (AL=1) or from its end (AL=2), and gives the new one in
// DX:AX. The store's files are all shorter than 64 KiB.
void seek() {
    open_file* f = file_of_handle(low(dos_caller.ebx));
    if (f == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (al() > 2) return fail(ERROR_INVALID_FUNCTION);
    const std::uint16_t origins[] = {0, f->position, f->file->size};
    f->position = static_cast<std::uint16_t>(origins[al()] + low(dos_caller.edx));
    set_low(dos_caller.eax, f->position);
    set_low(dos_caller.edx, 0);
    succeed();
}

// AH=57h AL=0: a file's date and time. The store keeps neither, so every
// file tells the first day DOS knows, at midnight; setting them (AL=1)
// is taken and changes nothing.
void date_and_time() {
    enum : std::uint16_t { JANUARY_1_1980 = 0x0021 };
    if (file_of_handle(low(dos_caller.ebx)) == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (al() > 1) return fail(ERROR_INVALID_FUNCTION);
    if (al() == 0) {
        set_low(dos_caller.ecx, 0);
        set_low(dos_caller.edx, JANUARY_1_1980);
    }
    succeed();
}

// AH=44h: AL=0 reads a handle's device word, AL=1 sets it. The first five
// handles are the console (character device, standard input and output);
// a file's word is its drive, C:.
void device_control() {
    enum : std::uint16_t { CONSOLE_WORD = 0x80D3, DRIVE_C = 2 };
    std::uint16_t handle = low(dos_caller.ebx);
    bool device = handle < FIRST_FILE_HANDLE;
    if (!device && file_of_handle(handle) == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (al() == 0) {
        set_low(dos_caller.edx, device ? CONSOLE_WORD : DRIVE_C);
        return succeed();
    }
    if (al() == 1) return succeed();
    fail(ERROR_INVALID_FUNCTION);
}

// ---- the rest ---------------------------------------------------------------------

// AH=2Ch from the BIOS tick, as DOS's clock device does: 5 + 33/67
// hundredths a tick.
void time_of_day() {
    std::uint32_t ticks = bios_ticks();
    std::uint32_t hundredths = ticks * 5 + ticks * 33 / 67;
    std::uint32_t seconds = hundredths / 100;
    set_low(dos_caller.ecx, static_cast<std::uint16_t>(seconds / 3600 << 8 | seconds / 60 % 60));
    set_low(dos_caller.edx, static_cast<std::uint16_t>(seconds % 60 << 8 | hundredths % 100));
    succeed();
}

// AH=33h: AL=0 reads BREAK into DL, AL=1 sets it, AL=2 swaps.
void break_setting() {
    std::uint8_t asked = static_cast<std::uint8_t>(dos_caller.edx) & 1;
    if (al() == 0 || al() == 2) set_low(dos_caller.edx, (dos_caller.edx & 0xFF00) | break_flag);
    if (al() == 1 || al() == 2) break_flag = asked;
    if (al() > 2) set_low(dos_caller.eax, (dos_caller.eax & 0xFF00) | 0xFF);
    succeed();
}

void print_dollar_string() {
    far_pointer at = ds_dx();
    for (std::uint16_t i = 0; i < DOLLAR_STRING_LIMIT; ++i) {
        char c = static_cast<char>(far_read(far_advance(at, i)));
        if (c == '$') break;
        console_put(c);
    }
    succeed();
}

void unserved() {
    ++store().unserved_calls;
    console_text("\r\n[boot disk: INT 21h AX=");
    console_hex(low(dos_caller.eax));
    console_text(" is not served]\r\n");
    fail(ERROR_INVALID_FUNCTION);
}

void in_dos_address() {
    std::uint16_t ds;
    asm("mov %%ds, %0" : "=r"(ds));
    dos_caller.es = ds;
    set_low(dos_caller.ebx, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&in_dos)));
}

void serve_call() {
    switch (ah()) {
    case 0x02: console_put(static_cast<char>(dos_caller.edx)); break;
    case 0x06:
        if (static_cast<std::uint8_t>(dos_caller.edx) != 0xFF) console_put(static_cast<char>(dos_caller.edx));
        break;
    case 0x09: print_dollar_string(); break;
    case 0x25: write_vector(al(), dos_caller.ds, low(dos_caller.edx)); break;
    case 0x2C: time_of_day(); break;
    case 0x30:
        set_low(dos_caller.eax, 5);  // DOS 5.0
        set_low(dos_caller.ebx, 0);
        set_low(dos_caller.ecx, 0);
        break;
    case 0x33: break_setting(); break;
    case 0x34: in_dos_address(); break;
    case 0x35:
        set_low(dos_caller.ebx, read_vector_word(al(), 0));
        dos_caller.es = read_vector_word(al(), 2);
        break;
    case 0x3C: create(true); break;
    case 0x3D: open(); break;
    case 0x3E: close(); break;
    case 0x3F: read(); break;
    case 0x40: write(); break;
    case 0x41: delete_file(); break;
    case 0x42: seek(); break;
    case 0x43: attributes(); break;
    case 0x44: device_control(); break;
    case 0x4C: end_program(file_store::ENDED_NORMALLY << 8 | al());
    case 0x56: rename(); break;
    case 0x57: date_and_time(); break;
    case 0x5B: create(false); break;
    case 0x62: set_low(dos_caller.ebx, PSP_SEGMENT); break;
    case 0x68: commit(); break;
    default: unserved(); break;
    }
}

// ---- Ctrl-C ---------------------------------------------------------------------

// With BREAK on, DOS looks for Ctrl-C on entry to every call above the
// character functions but the few it answers before taking its own stack;
// one found is echoed on the local screen and INT 23h asked. A handler
// that returns lets the call go on.
bool checks_for_ctrl_c(std::uint8_t call) {
    return call > 0x0C && call != 0x33 && call != 0x50 && call != 0x51 && call != 0x62;
}

void check_for_ctrl_c() {
    if (!break_flag || !checks_for_ctrl_c(ah()) || !take_ctrl_c()) return;
    console_text("^C\r\n");
    asm volatile("int $0x23" : : : "memory", "cc");
}

}  // namespace

std::uint8_t break_flag = 1;

extern "C" void dos_service() {
    succeed();
    in_dos = 1;
    check_for_ctrl_c();
    serve_call();
    in_dos = 0;
}
