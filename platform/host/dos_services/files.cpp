// Text files by DOS name, with DOS text mode and a save that keeps the file
// as it was but for its contents, and never destroys the old text.
//
// A save goes one of two ways, chosen when the file is opened:
//   - replaced: the new text goes to a temporary file beside the target,
//     given the target's owner, group and mode, synced and renamed over
//     it only once every write succeeded. Used when the directory may be
//     written and the file has no other name and an owner we can give.
//   - rewritten in place: for a file with other hard-link names, one whose
//     owner we cannot give a new file, or one in a directory we may not
//     write. The new text is gathered in memory and put in at the close,
//     journalled (in_place_save.h). The file opened must be the regular
//     file the checks found: anything swapped in meanwhile is refused.
// Either way the save is put in place with the file locked, so that doors
// saving one file at once take turns, and a save whose new text is in
// place is never reported failed, whatever its last close says.
// Temporary files are named ".NAME.ornavel-XXXXXX" and locked while their
// save runs, so that a later save of NAME can tell and remove those that a
// killed save left behind.

#include "platform/host/dos_services/critical_error.h"
#include "platform/host/dos_services/dos_names.h"
#include "platform/host/dos_services/file_calls.h"
#include "platform/host/dos_services/files.h"
#include "platform/host/dos_services/in_place_save.h"
#include "platform/os_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace host {

namespace {

namespace io = file_calls;

constexpr int first_handle = 5;  // 0-4 are DOS's standard handles
constexpr int max_open_files = 16;
constexpr std::size_t buffer_size = 64 * 1024;  // reads: few calls for a long file
constexpr std::size_t write_batch = 512;        // writes: a failure shows soon
constexpr unsigned char ctrl_z = 26;
constexpr std::string_view temporary_marker = ".ornavel-";

enum class direction { reading, writing };
enum class save_way { replace, rewrite_in_place };

// What an open starts afresh. The buffer is apart from it: its position
// and length say how much of it holds data, and clearing 64 KiB at every
// open cost more than reading a display file.
struct file_state {
    bool in_use = false;
    direction mode = direction::reading;
    save_way way = save_way::replace;
    int fd = -1;  // reading: the file; replace: the temporary; in place: the target
    int drive = 0;
    bool failed = false;  // a write failed; the save will not be put in place
    bool at_end = false;
    unique_fd directory;
    std::string temporary;
    std::string target;
    std::string gathered;  // rewrite_in_place: the whole new text
    std::size_t position = 0;
    std::size_t length = 0;
};

struct open_file : file_state {
    unsigned char buffer[buffer_size];
};

// Built on first use: the program opens door.sav from a static
// constructor, which may run before this file's own statics are built.
open_file (&file_table())[max_open_files] {
    static open_file files[max_open_files];
    return files;
}

// Reports a failed host call through the critical-error handler when it is
// a device error (see files.h); `data` tells a write of the file's
// contents (every failure is a device error) from opening one.
void report_host_error(int error, int drive, direction mode, bool data) {
    disk_area area = data ? area_data : area_directory;
    bool writing = mode == direction::writing;
    switch (error) {
    case EROFS: raise_critical_error(write_protect, drive, writing, area); return;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV: raise_critical_error(drive_not_ready, drive, writing, area); return;
    case EIO:
    case ENOSPC:
    case EDQUOT: raise_critical_error(writing ? write_fault : read_fault, drive, writing, area); return;
    default:
        if (data && writing) {
            raise_critical_error(write_fault, drive, writing, area);
        }
        return;
    }
}

open_file* file_for(int handle) {
    int index = handle - first_handle;
    if (index < 0 || index >= max_open_files || !file_table()[index].in_use) {
        return nullptr;
    }
    return &file_table()[index];
}

int free_slot() {
    for (int index = 0; index < max_open_files; ++index) {
        if (!file_table()[index].in_use) {
            return index;
        }
    }
    return -1;
}

// Resolves `dos_name`, raising "drive not ready" for an unmapped drive.
bool resolve(const char* dos_name, direction mode, dos_path& path) {
    path = resolve_dos_name(dos_name);
    if (path.status == dos_name_status::no_such_drive) {
        raise_critical_error(drive_not_ready, path.drive, mode == direction::writing, area_directory);
    }
    return path.status == dos_name_status::found ||
           (mode == direction::writing && path.status == dos_name_status::new_file);
}

open_file& take_slot(int fd, direction mode, int drive) {
    open_file& file = file_table()[free_slot()];
    static_cast<file_state&>(file) = file_state{};
    file.in_use = true;
    file.mode = mode;
    file.fd = fd;
    file.drive = drive;
    return file;
}

int handle_of(const open_file& file) {
    return first_handle + static_cast<int>(&file - file_table());
}

bool write_all(int fd, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = io::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

void fail_write(open_file& file, int error) {
    if (!file.failed) {
        file.failed = true;
        report_host_error(error, file.drive, direction::writing, true);
    }
}

void flush(open_file& file) {
    if (file.way == save_way::rewrite_in_place) {
        file.gathered.append(reinterpret_cast<const char*>(file.buffer), file.length);
    } else if (!file.failed && file.length > 0 && !write_all(file.fd, file.buffer, file.length)) {
        fail_write(file, errno);
    }
    file.length = 0;
}

void put_byte(open_file& file, unsigned char byte) {
    if (file.length == write_batch) {
        flush(file);
    }
    file.buffer[file.length++] = byte;
}

// ---- temporary files --------------------------------------------------------

std::string temporary_prefix(const std::string& target) {
    return "." + target + std::string(temporary_marker);
}

// Removes the temporary files of `target` that no running save holds
// locked: what a save killed before its end left behind.
void remove_abandoned_temporaries(int directory, const std::string& target) {
    int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return;
    }
    std::string prefix = temporary_prefix(target);
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        unique_fd left(::openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (left.get() >= 0 && flock(left.get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(directory, entry->d_name, 0);
        }
    }
    closedir(dir);
}

// Creates a fresh temporary file for `target`, locked for this save.
int create_temporary(int directory, const std::string& target, std::string& name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporary_prefix(target);
        for (int i = 0; i < 6; ++i) {
            name += letters[random() % (sizeof letters - 1)];
        }
        int fd = io::open_at(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             0600);
        if (fd >= 0) {
            flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

mode_t default_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Gives the temporary file what the old one was: owner and group first
// (which clears set-id bits), then the whole mode. False when the owner or
// group cannot be given, so that the file must be rewritten in place.
bool take_over_identity(int fd, const struct stat& old) {
    struct stat own;
    if (fstat(fd, &own) != 0) {
        return false;
    }
    if ((own.st_uid != old.st_uid || own.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    return fchmod(fd, old.st_mode & 07777) == 0;
}

// ---- opening for writing ---------------------------------------------------------

// Whether the old file may be written at all. A file without any write
// bit is read-only as on DOS, for root too.
bool may_write(const dos_path& path, const struct stat& old) {
    if ((old.st_mode & 0222) == 0) {
        return false;
    }
    if (faccessat(path.directory.get(), path.entry.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == EROFS) {
            report_host_error(errno, path.drive, direction::writing, false);
        }
        return false;
    }
    return true;
}

// A replacement beside the target; -1 with errno when there can be none.
int open_replacement(const dos_path& path, const struct stat* old, std::string& temporary) {
    int fd = create_temporary(path.directory.get(), path.entry, temporary);
    if (fd < 0) {
        return -1;
    }
    bool ready = old != nullptr ? take_over_identity(fd, *old) : fchmod(fd, default_file_mode()) == 0;
    if (!ready) {
        int error = errno;
        io::close(fd);
        io::remove_at(path.directory.get(), temporary.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

bool cannot_create_here(int error) {
    return error == EACCES || error == EPERM;
}

int open_new_file(dos_path& path) {
    std::string temporary;
    int fd = open_replacement(path, nullptr, temporary);
    if (fd < 0) {
        report_host_error(errno, path.drive, direction::writing, false);
        return -1;
    }
    open_file& file = take_slot(fd, direction::writing, path.drive);
    file.directory = std::move(path.directory);
    file.temporary = temporary;
    file.target = path.entry;
    return handle_of(file);
}

// The file to rewrite in place, opened only when it is still the regular
// file that `old` describes: a FIFO, a device or another file put in its
// place since the checks is refused.
int open_checked_file(const dos_path& path, const struct stat& old) {
    int fd = io::open_at(path.directory.get(), path.entry.c_str(),
                         O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        report_host_error(errno, path.drive, direction::writing, false);
        return -1;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != old.st_dev ||
        opened.st_ino != old.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int open_existing_file(dos_path& path, const struct stat& old) {
    std::string temporary;
    int fd = -1;
    save_way way = save_way::replace;
    if (old.st_nlink == 1) {
        fd = open_replacement(path, &old, temporary);
    }
    if (fd < 0) {
        if (old.st_nlink == 1 && !cannot_create_here(errno)) {
            report_host_error(errno, path.drive, direction::writing, false);
            return -1;
        }
        way = save_way::rewrite_in_place;
        fd = open_checked_file(path, old);
        if (fd < 0) {
            return -1;
        }
    }
    open_file& file = take_slot(fd, direction::writing, path.drive);
    file.way = way;
    file.directory = std::move(path.directory);
    file.temporary = temporary;
    file.target = path.entry;
    return handle_of(file);
}

// ---- closing a save -----------------------------------------------------------

// The file `entry` names, locked: the lock every save of it takes while it
// puts its text in place. Empty when there is no regular file to lock.
unique_fd lock_named_file(int directory, const std::string& entry) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat named, locked;
        if (fstatat(directory, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) {
            return unique_fd();
        }
        unique_fd fd(
            io::open_at(directory, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0 || io::lock(fd.get()) != 0 ||
            fstatat(directory, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            fstat(fd.get(), &locked) != 0) {
            return unique_fd();
        }
        if (named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
            return fd;
        }
    }
    return unique_fd();
}

bool finish_in_place(open_file& file) {
    if (file.failed) {
        return false;
    }
    if (!save_in_place(file.fd, file.directory.get(), file.target, file.gathered)) {
        fail_write(file, errno);
        return false;
    }
    return true;
}

// The temporary file is synced and closed before it replaces the target:
// a failure up to the rename leaves the old file as it was. Once renamed,
// the save is done; what follows only helps it last. A second descriptor
// keeps the temporary file's lock until then, so that no other save takes
// it for one a kill left behind.
bool finish_replace(open_file& file) {
    int directory = file.directory.get();
    if (!file.failed && io::sync(file.fd) != 0) {
        fail_write(file, errno);
    }
    unique_fd still_locked(::dup(file.fd));
    if (io::close(file.fd) != 0) {
        fail_write(file, errno);
    }
    file.fd = -1;
    if (!file.failed) {
        unique_fd lock = lock_named_file(directory, file.target);
        if (io::rename_at(directory, file.temporary.c_str(), directory, file.target.c_str()) != 0) {
            fail_write(file, errno);
        }
    }
    if (file.failed) {
        io::remove_at(directory, file.temporary.c_str());
        return false;
    }
    io::sync(directory);
    return true;
}

bool finish_write(open_file& file) {
    flush(file);
    bool done = file.way == save_way::rewrite_in_place ? finish_in_place(file) : finish_replace(file);
    if (file.fd >= 0) {
        io::close(file.fd);
    }
    file.directory = unique_fd();
    file.gathered = std::string();
    return done;
}

void abandon(open_file& file) {
    ::close(file.fd);
    if (file.mode == direction::writing && file.way == save_way::replace) {
        io::remove_at(file.directory.get(), file.temporary.c_str());
    }
    file.directory = unique_fd();
    file.gathered = std::string();
    file.in_use = false;
}

// ---- reading ------------------------------------------------------------------

// Refills the buffer; false at the end of the file or on a read error.
// `at_end` set means no more refills.
bool refill(open_file& file) {
    for (;;) {
        ssize_t got = ::read(file.fd, file.buffer, buffer_size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got < 0) {
                report_host_error(errno, file.drive, direction::reading, true);
            }
            file.at_end = true;
            return false;
        }
        file.position = 0;
        file.length = static_cast<std::size_t>(got);
        // A Ctrl-Z ends the data for good: the buffer stops short of it.
        if (const void* stop = std::memchr(file.buffer, ctrl_z, file.length)) {
            file.length = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - file.buffer);
            file.at_end = true;
        }
        return true;
    }
}

// Copies the text of the buffered bytes, up to `capacity` of it, dropping
// carriage returns.
std::size_t take_text(open_file& file, char* bytes, std::size_t capacity) {
    std::size_t copied = 0;
    while (copied < capacity && file.position < file.length) {
        const unsigned char* from = file.buffer + file.position;
        std::size_t run = std::min(file.length - file.position, capacity - copied);
        if (const void* cr = std::memchr(from, '\r', run)) {
            run = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - from);
        }
        std::memcpy(bytes + copied, from, run);
        copied += run;
        file.position += run;
        if (file.position < file.length && file.buffer[file.position] == '\r') {
            ++file.position;
        }
    }
    return copied;
}

}  // namespace

void dos_close_all() {
    for (open_file& file : file_table()) {
        if (file.in_use) {
            abandon(file);
        }
    }
}

namespace {

// What killed saves left is settled before the first file of a run is
// opened: the drop file, at start.
void settle_once() {
    static bool settled = false;
    if (!settled) {
        settled = true;
        settle_unfinished_saves();
    }
}

}  // namespace

int dos_open_read(const char* dos_name) {
    settle_once();
    dos_path path;
    if (!resolve(dos_name, direction::reading, path) || free_slot() < 0) {
        return -1;
    }
    // Non-blocking so that a FIFO in the file's place cannot hang the open.
    int fd = ::openat(path.directory.get(), path.entry.c_str(),
                      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        report_host_error(errno, path.drive, direction::reading, false);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return handle_of(take_slot(fd, direction::reading, path.drive));
}

int dos_open_write(const char* dos_name) {
    settle_once();
    dos_path path;
    if (!resolve(dos_name, direction::writing, path) || free_slot() < 0) {
        return -1;
    }
    remove_abandoned_temporaries(path.directory.get(), path.entry);
    if (path.status == dos_name_status::new_file) {
        return open_new_file(path);
    }
    struct stat old;
    if (fstatat(path.directory.get(), path.entry.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(old.st_mode) || !may_write(path, old)) {
        return -1;
    }
    return open_existing_file(path, old);
}

std::size_t dos_read(int handle, char* bytes, std::size_t capacity) {
    open_file* file = file_for(handle);
    if (file == nullptr || file->mode != direction::reading) {
        return 0;
    }
    std::size_t copied = 0;
    while (copied < capacity) {
        if (file->position == file->length && (file->at_end || !refill(*file))) {
            break;
        }
        copied += take_text(*file, bytes + copied, capacity - copied);
    }
    return copied;
}

int dos_read_byte(int handle) {
    char byte;
    return dos_read(handle, &byte, 1) == 1 ? static_cast<unsigned char>(byte) : -1;
}

bool dos_write(int handle, const char* bytes, std::size_t count) {
    open_file* file = file_for(handle);
    if (file == nullptr || file->mode != direction::writing) {
        return false;
    }
    for (std::size_t i = 0; i < count && !file->failed; ++i) {
        if (bytes[i] == '\n') {
            put_byte(*file, '\r');
        }
        put_byte(*file, static_cast<unsigned char>(bytes[i]));
    }
    return !file->failed;
}

bool dos_close(int handle) {
    open_file* file = file_for(handle);
    if (file == nullptr) {
        return false;
    }
    file->in_use = false;
    if (file->mode == direction::reading) {
        ::close(file->fd);
        return true;
    }
    return finish_write(*file);
}

// Read without a critical error: a drive that is not ready simply has no
// file to compare, and the save that follows reports the drive itself.
bool dos_file_stamp(const char* dos_name, file_stamp& stamp) {
    dos_path path = resolve_dos_name(dos_name);
    struct stat info;
    if (path.status != dos_name_status::found ||
        fstatat(path.directory.get(), path.entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    const std::int64_t identity[] = {static_cast<std::int64_t>(info.st_dev),
                                     static_cast<std::int64_t>(info.st_ino),
                                     static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
    static_assert(sizeof identity == sizeof stamp.identity);
    stamp.size = static_cast<unsigned long>(info.st_size);
    std::memcpy(stamp.identity, identity, sizeof identity);
    return true;
}

}  // namespace host
