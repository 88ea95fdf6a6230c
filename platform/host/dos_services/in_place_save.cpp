#include "platform/host/dos_services/in_place_save.h"

#include "platform/host/dos_services/dos_names.h"
#include "platform/host/dos_services/file_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>
#include <vector>

namespace host {

namespace {

namespace io = file_calls;

constexpr std::string_view journal_prefix = "ornavel-save-";
constexpr std::string_view journal_suffix = ".journal";
constexpr std::string_view journal_magic = "ORNAVEL SAVE JOURNAL 1\n";

struct save_record {
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;  // absolute, for the next start
    std::string old_text;
    std::string new_text;
};

// ---- the file's text ------------------------------------------------------------

bool read_whole(int fd, std::string& contents) {
    contents.clear();
    char block[64 * 1024];
    for (;;) {
        ssize_t got = io::read_at(fd, block, sizeof block, static_cast<off_t>(contents.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        contents.append(block, static_cast<std::size_t>(got));
    }
}

bool write_all_at(int fd, const char* bytes, std::size_t count, off_t offset) {
    while (count > 0) {
        ssize_t written = io::write_at(fd, bytes, count, offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        bytes += written;
        offset += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// `text` as the file's whole contents: written over it, cut to length and
// synced.
bool rewrite_whole(int fd, const std::string& text) {
    return write_all_at(fd, text.data(), text.size(), 0) &&
           io::truncate(fd, static_cast<off_t>(text.size())) == 0 && io::sync(fd) == 0;
}

// The file grows by the tail of `text` beyond `old_size`, so that a disk
// without room fails here, before a byte of the old text changed.
bool grow_to(int fd, const std::string& text, std::size_t old_size) {
    if (text.size() <= old_size) {
        return true;
    }
    return write_all_at(fd, text.data() + old_size, text.size() - old_size, static_cast<off_t>(old_size)) &&
           io::sync(fd) == 0;
}

// What a rewrite from `from` to `to` can leave when it stops half-way:
// every byte one of the two texts' bytes at that place, the length between
// theirs.
bool is_mixture(const std::string& found, const std::string& from, const std::string& to) {
    if (found.size() < std::min(from.size(), to.size()) || found.size() > std::max(from.size(), to.size())) {
        return false;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        bool from_old = i < from.size() && found[i] == from[i];
        bool from_new = i < to.size() && found[i] == to[i];
        if (!from_old && !from_new) {
            return false;
        }
    }
    return true;
}

// ---- the journal ----------------------------------------------------------------

std::string journal_name(dev_t device, ino_t inode) {
    char name[96];
    std::snprintf(name, sizeof name, "%.*s%llx-%llx%.*s", static_cast<int>(journal_prefix.size()),
                  journal_prefix.data(), static_cast<unsigned long long>(device),
                  static_cast<unsigned long long>(inode), static_cast<int>(journal_suffix.size()),
                  journal_suffix.data());
    return name;
}

std::string encode(const save_record& record) {
    char header[128];
    std::snprintf(header, sizeof header, "%llu %llu %zu %zu %zu\n",
                  static_cast<unsigned long long>(record.device),
                  static_cast<unsigned long long>(record.inode), record.path.size(), record.old_text.size(),
                  record.new_text.size());
    return std::string(journal_magic) + header + record.path + record.old_text + record.new_text;
}

// False for anything but a whole journal: one a kill cut short is one
// whose rewrite had not begun.
bool decode(const std::string& bytes, save_record& record) {
    if (bytes.compare(0, journal_magic.size(), journal_magic) != 0) {
        return false;
    }
    std::size_t header_end = bytes.find('\n', journal_magic.size());
    if (header_end == std::string::npos) {
        return false;
    }
    std::string header = bytes.substr(journal_magic.size(), header_end - journal_magic.size());
    unsigned long long device = 0, inode = 0;
    std::size_t path_size = 0, old_size = 0, new_size = 0;
    int used = 0;
    if (std::sscanf(header.c_str(), "%llu %llu %zu %zu %zu%n", &device, &inode, &path_size, &old_size,
                    &new_size, &used) != 5 ||
        static_cast<std::size_t>(used) != header.size()) {
        return false;
    }
    std::size_t body = header_end + 1, rest = bytes.size() - body;
    if (path_size > rest || old_size > rest - path_size || new_size != rest - path_size - old_size) {
        return false;
    }
    record.device = static_cast<dev_t>(device);
    record.inode = static_cast<ino_t>(inode);
    record.path = bytes.substr(body, path_size);
    record.old_text = bytes.substr(body + path_size, old_size);
    record.new_text = bytes.substr(body + path_size + old_size, new_size);
    return true;
}

bool write_journal(const save_record& record) {
    std::string name = journal_name(record.device, record.inode);
    int fd = io::open_at(AT_FDCWD, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // A file of another user under the name is neither used nor touched.
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid()) {
        io::close(fd);
        errno = EPERM;
        return false;
    }
    std::string bytes = encode(record);
    bool kept = fchmod(fd, 0600) == 0 && io::truncate(fd, 0) == 0 &&
                write_all_at(fd, bytes.data(), bytes.size(), 0) && io::sync(fd) == 0;
    int error = errno;
    if (io::close(fd) != 0 && kept) {
        kept = false;
        error = errno;
    }
    if (!kept) {
        io::remove_at(AT_FDCWD, name.c_str());
        errno = error;
    }
    return kept;
}

bool remove_journal(const std::string& name) {
    return io::remove_at(AT_FDCWD, name.c_str()) == 0 || errno == ENOENT;
}

enum class journal_state { none, whole, cut_short, unreadable };

// A journal that a kill cut short is one whose rewrite had not begun; one
// that cannot be read now may be read later. A journal says which file to
// write and what: only one this user wrote, that nobody else may change,
// is ever used (anything else under the name is left alone).
journal_state read_journal(const std::string& name, save_record& record) {
    unique_fd fd(::openat(AT_FDCWD, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno == ENOENT || errno == ELOOP ? journal_state::none : journal_state::unreadable;
    }
    struct stat info;
    if (fstat(fd.get(), &info) != 0) {
        return journal_state::unreadable;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 022) != 0) {
        return journal_state::none;
    }
    std::string bytes;
    if (!read_whole(fd.get(), bytes)) {
        return journal_state::unreadable;
    }
    return decode(bytes, record) ? journal_state::whole : journal_state::cut_short;
}

// Brings the file on `fd` (locked, the journal's own file) back to its
// old text when it holds the new one or a mixture of the two: a save that
// left its journal never said it was done. False when that failed.
bool settle(int fd, const save_record& record) {
    std::string found;
    if (!read_whole(fd, found)) {
        return false;
    }
    if (found == record.old_text || !is_mixture(found, record.old_text, record.new_text)) {
        return true;
    }
    return rewrite_whole(fd, record.old_text);
}

bool same_file(const struct stat& info, dev_t device, ino_t inode) {
    return S_ISREG(info.st_mode) && info.st_dev == device && info.st_ino == inode;
}

// Settles the journal a killed save left for the file open on `fd`
// (locked); false when it must stay for a later try.
bool settle_journal_of(int fd, const struct stat& info) {
    std::string name = journal_name(info.st_dev, info.st_ino);
    save_record record;
    switch (read_journal(name, record)) {
    case journal_state::none: return true;
    case journal_state::unreadable: return false;
    case journal_state::cut_short: return remove_journal(name);
    case journal_state::whole: break;
    }
    if (!same_file(info, record.device, record.inode)) {
        return remove_journal(name);
    }
    return settle(fd, record) && remove_journal(name);
}

// A journal found at start: its file is opened by the path it gives and
// used only when it is still the same regular file.
void settle_left_journal(const std::string& name) {
    save_record record;
    journal_state state = read_journal(name, record);
    if (state == journal_state::cut_short ||
        (state == journal_state::whole && name != journal_name(record.device, record.inode))) {
        remove_journal(name);
        return;
    }
    if (state != journal_state::whole) {
        return;
    }
    unique_fd fd(
        io::open_at(AT_FDCWD, record.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A drive that is not there now may be there at the next start.
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) {
            remove_journal(name);
        }
        return;
    }
    struct stat info;
    if (fstat(fd.get(), &info) != 0) {
        return;
    }
    if (!same_file(info, record.device, record.inode)) {
        remove_journal(name);
        return;
    }
    if (io::lock(fd.get()) == 0) {
        settle_journal_of(fd.get(), info);
    }
}

// ---- the save -------------------------------------------------------------------

// The absolute name of `entry` in `directory`, for the journal.
bool absolute_path(int directory, const std::string& entry, std::string& path) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
    char target[PATH_MAX];
    ssize_t length = readlink(link, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) {
        errno = length < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    path.assign(target, static_cast<std::size_t>(length));
    path += (path == "/" ? "" : "/") + entry;
    return true;
}

// Whether `entry` still names the file on `fd`: a save that found another
// file there since puts nothing into a file nobody would see.
bool still_named(int directory, const std::string& entry, const struct stat& info) {
    struct stat named;
    if (fstatat(directory, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!same_file(named, info.st_dev, info.st_ino)) {
        errno = ESTALE;
        return false;
    }
    return true;
}

bool rewrite_journalled(int fd, const save_record& record) {
    if (!write_journal(record)) {
        return false;
    }
    // Done only once the journal is gone: one left behind would make the
    // next start put the old text back.
    std::string name = journal_name(record.device, record.inode);
    if (grow_to(fd, record.new_text, record.old_text.size()) && rewrite_whole(fd, record.new_text) &&
        remove_journal(name)) {
        return true;
    }
    int error = errno;
    if (rewrite_whole(fd, record.old_text)) {
        remove_journal(name);
    }
    errno = error;
    return false;
}

}  // namespace

bool save_in_place(int fd, int directory, const std::string& entry, const std::string& text) {
    struct stat info;
    if (fstat(fd, &info) != 0 || io::lock(fd) != 0 || !still_named(directory, entry, info)) {
        return false;
    }
    save_record record;
    record.device = info.st_dev;
    record.inode = info.st_ino;
    record.new_text = text;
    if (!settle_journal_of(fd, info) || !absolute_path(directory, entry, record.path) ||
        !read_whole(fd, record.old_text)) {
        return false;
    }
    if (record.old_text == text) {
        return true;
    }
    return rewrite_journalled(fd, record);
}

void settle_unfinished_saves() {
    DIR* dir = opendir(".");
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() > journal_prefix.size() + journal_suffix.size() && name.starts_with(journal_prefix) &&
            name.ends_with(journal_suffix)) {
            names.emplace_back(name);
        }
    }
    closedir(dir);
    for (const std::string& name : names) {
        settle_left_journal(name);
    }
}

}  // namespace host
