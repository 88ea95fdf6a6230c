// The file store: entries by name, each file's data in one area.
#include <cstring>

#include "tests/dos/boot/kernel.h"

using file_store::entry;

file_store::header& store() {
    return *reinterpret_cast<file_store::header*>(STORE_OFFSET);
}

static char* data_of(const entry& file) {
    return reinterpret_cast<char*>(STORE_OFFSET + file.offset);
}

entry* find_entry(const char* name) {
    for (entry& e : store().entries)
        if (e.kind != file_store::FREE && std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

// The root always exists; another folder is an entry of its own.
bool directory_of_exists(const char* name) {
    // Ends as the index of the last backslash: 9 for "WC30\DISP\DOORS.BBS", so the folder looked
    // up is "WC30\DISP". It stays 0 for a name directly in the root.
    std::size_t length = 0;
    for (std::size_t i = 0; name[i] != '\0'; ++i)
        if (name[i] == '\\') length = i;
    if (length == 0) return true;
    char folder[file_store::NAME_SIZE];
    std::memcpy(folder, name, length);
    folder[length] = '\0';
    const entry* e = find_entry(folder);
    return e != nullptr && e->kind == file_store::DIRECTORY;
}

entry* create_entry(const char* name, std::uint16_t kind) {
    if (std::strlen(name) >= file_store::NAME_SIZE) return nullptr;
    for (entry& e : store().entries)
        if (e.kind == file_store::FREE) {
            e = entry{};
            std::strcpy(e.name, name);
            e.kind = kind;
            // Claims no space yet: capacity is 0, so new files may share this offset until the
            // first write of data moves each to its own area.
            e.offset = store().free_offset;
            return &e;
        }
    return nullptr;
}

void remove_entry(entry& e) {
    e.kind = file_store::FREE;
}

// Moves the file to a fresh area of at least `needed` bytes at the top;
// false when the store has no such room (its old area is not reused).
static bool make_room(entry& file, std::uint16_t needed) {
    if (needed <= file.capacity) return true;
    // Doubling keeps a growing file from moving at each write: from a capacity of 1000, a need of
    // 1200 gets 2000, a need of 3000 gets 3000.
    std::uint32_t capacity = needed < 2u * file.capacity ? 2u * file.capacity : needed;
    if (capacity < DISK_SECTOR_SIZE) capacity = DISK_SECTOR_SIZE;
    std::uint32_t free_offset = store().free_offset;
    // Tests the bare need, not the doubled capacity, which then shrinks to what is left. Nothing
    // has changed yet on failure.
    if (free_offset + needed > STORE_SIZE) return false;
    if (free_offset + capacity > STORE_SIZE) capacity = STORE_SIZE - free_offset;
    // Must come before the new offset is set, since data_of follows it.
    std::memmove(reinterpret_cast<char*>(STORE_OFFSET + free_offset), data_of(file), file.size);
    file.offset = static_cast<std::uint16_t>(free_offset);
    file.capacity = static_cast<std::uint16_t>(capacity);
    store().free_offset = static_cast<std::uint16_t>(free_offset + capacity);
    return true;
}

std::uint16_t read_file(const entry& file, std::uint16_t position, far_pointer to, std::uint16_t count) {
    if (position >= file.size) return 0;
    // With size 100 and position 90, a count of 50 becomes 10.
    if (count > file.size - position) count = file.size - position;
    const char* data = data_of(file) + position;
    for (std::uint16_t i = 0; i < count; ++i)
        far_write(far_advance(to, i), static_cast<std::uint8_t>(data[i]));
    return count;
}

std::uint16_t write_file(entry& file, std::uint16_t position, far_pointer from, std::uint16_t count) {
    // Summed in 32 bits, so that an end past 65535 is refused instead of wrapping to a small one.
    std::uint32_t end = static_cast<std::uint32_t>(position) + count;
    if (end > STORE_SIZE || !make_room(file, static_cast<std::uint16_t>(end))) return 0;
    // Bytes past the size may be left from before a truncation, so the gap is zeroed. This happens
    // even for a count of 0, which extends the file up to the position.
    if (position > file.size) std::memset(data_of(file) + file.size, 0, position - file.size);
    char* data = data_of(file) + position;
    for (std::uint16_t i = 0; i < count; ++i)
        data[i] = static_cast<char>(far_read(far_advance(from, i)));
    if (end > file.size) file.size = static_cast<std::uint16_t>(end);
    return count;
}

// Only shrinks; the capacity stays for later writes.
void truncate_file(entry& file, std::uint16_t size) {
    if (size < file.size) file.size = size;
}
