// Text files by DOS name, with DOS text mode and a save that never destroys
// the old file: writes go to a temporary file beside it, which is synced and
// renamed into place only when it is closed with every write successful.

#include "platform/dos.h"
#include "platform/host/dos_files.h"
#include "platform/host/dos_names.h"
#include "platform/host/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace host {

namespace {

constexpr int first_handle = 5;  // 0-4 are DOS's standard handles
constexpr int max_open_files = 16;
constexpr std::size_t buffer_size = 512;
constexpr unsigned char ctrl_z = 26;

enum dos_error : int {
    write_protect = 0,
    drive_not_ready = 2,
    write_fault = 10,
    read_fault = 11,
};
enum disk_area : int { area_directory = 2, area_data = 3 };
enum class direction { reading, writing };

// One slot of the table, used in either direction. While reading, position to length is the part
// of the buffer not yet handed out; while writing, length alone counts the bytes waiting for the
// disk. The paths are set for writing only.
struct open_file {
    bool in_use = false;
    direction mode = direction::reading;
    int fd = -1;
    int drive = 0;
    bool failed = false;  // a write failed; the save will not be put in place
    bool at_end = false;
    std::string temp_path;
    std::string target_path;
    unsigned char buffer[buffer_size];
    std::size_t position = 0;
    std::size_t length = 0;
};

// Built on first use: the program opens door.sav from a static
// constructor, which may run before this file's own statics are built.
open_file (&file_table())[max_open_files] {
    static open_file files[max_open_files];
    return files;
}
critical_error_handler installed_handler = nullptr;

void raise_critical_error(int errval, int drive, direction mode, disk_area area) {
    if (installed_handler == nullptr) {
        return;
    }
    // A write fault in the data of a file on C: (drive 2) gives 0x08 | 3 << 1 | 1 = 0x0F, so the
    // handler gets 10 and 0x0F02.
    int status = 0x08 | (area << 1) | (mode == direction::writing ? 1 : 0);
    installed_handler(errval, (status << 8) | drive, 0, 0);
}

// Reports a failed host call through the critical-error handler when it is
// a device error (see dos_files.h); `data` tells a write of the file's
// contents (every failure is a device error) from opening one.
void report_host_error(int error, int drive, direction mode, bool data) {
    disk_area area = data ? area_data : area_directory;
    switch (error) {
    case EROFS:
        raise_critical_error(write_protect, drive, mode, area);
        return;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
        raise_critical_error(drive_not_ready, drive, mode, area);
        return;
    case EIO:
    case ENOSPC:
    case EDQUOT:
        raise_critical_error(mode == direction::writing ? write_fault : read_fault, drive, mode, area);
        return;
    default:
        // Opening errors not listed above, such as EACCES, raise nothing and the caller just
        // returns -1; a failed write of the contents is raised whatever its cause.
        if (data && mode == direction::writing) {
            raise_critical_error(write_fault, drive, mode, area);
        }
        return;
    }
}

// Handle 5 is slot 0 and handle 20 the last. Null for a handle outside that range and for one
// whose slot is not in use, so a closed handle is refused until its slot is taken again.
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
        raise_critical_error(drive_not_ready, path.drive, mode, area_directory);
    }
    return path.status == dos_name_status::found ||
           (mode == direction::writing && path.status == dos_name_status::new_file);
}

// Needs a free slot: both open calls check free_slot() before they open anything, and the check is
// not repeated here. Assigning a fresh open_file clears the failed and at_end flags of the slot's
// last user.
int take_slot(int fd, direction mode, int drive) {
    int index = free_slot();
    open_file& file = file_table()[index];
    file = open_file{};
    file.in_use = true;
    file.mode = mode;
    file.fd = fd;
    file.drive = drive;
    return first_handle + index;
}

bool write_all(int fd, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = ::write(fd, bytes, count);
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

// Only the first failure is reported. The flag then keeps flush() off the disk and finish_write()
// from renaming.
void fail_write(open_file& file, int error) {
    if (!file.failed) {
        file.failed = true;
        report_host_error(error, file.drive, direction::writing, true);
    }
}

void flush(open_file& file) {
    if (!file.failed && file.length > 0 && !write_all(file.fd, file.buffer, file.length)) {
        fail_write(file, errno);
    }
    // Emptied after a failure too, since put_byte() counts on room in the buffer once flush()
    // returns.
    file.length = 0;
}

void put_byte(open_file& file, unsigned char byte) {
    if (file.length == buffer_size) {
        flush(file);
    }
    file.buffer[file.length++] = byte;
}

// Where the saved file goes: through a symbolic link to the file it names,
// so that the link stays a link.
std::string save_target(const std::string& host_path) {
    char resolved[PATH_MAX];
    struct stat info;
    if (lstat(host_path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        realpath(host_path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return host_path;
}

mode_t default_file_mode() {
    // umask() tells the old mask only by setting a new one, so the old one is put back at once;
    // with a mask of 022 a new file gets 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Makes the rename itself durable. The outcome is ignored, because the new file is already in
// place by then. For "/door.sav" the directory part is empty and stands for "/".
void sync_directory_of(const std::string& path) {
    std::string directory = path.substr(0, path.rfind('/'));
    int fd = ::open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The order matters: the data must be on disk before the rename gives it the target's name, or a
// crash could leave a short file where the old one was. The close is made even after a failure, to
// release the descriptor, but the rename is not.
bool finish_write(open_file& file) {
    flush(file);
    if (!file.failed && ::fsync(file.fd) != 0) {
        fail_write(file, errno);
    }
    if (::close(file.fd) != 0) {
        fail_write(file, errno);
    }
    if (!file.failed && ::rename(file.temp_path.c_str(), file.target_path.c_str()) != 0) {
        fail_write(file, errno);
    }
    if (file.failed) {
        ::unlink(file.temp_path.c_str());
        return false;
    }
    sync_directory_of(file.target_path);
    return true;
}

// Bytes still in the buffer are dropped and the target keeps its old contents, so dos_close_all()
// ends a half-done save without putting it in place.
void abandon(open_file& file) {
    ::close(file.fd);
    if (file.mode == direction::writing) {
        ::unlink(file.temp_path.c_str());
    }
    file.in_use = false;
}

}  // namespace

void dos_close_all() {
    for (open_file& file : file_table()) {
        if (file.in_use) {
            abandon(file);
        }
    }
}

}  // namespace host

using namespace host;

void set_critical_error_handler(critical_error_handler handler) {
    machine().boundary();
    installed_handler = handler;
}

int text_open_read(const char* dos_name) {
    machine().boundary();
    dos_path path;
    if (!resolve(dos_name, direction::reading, path) || free_slot() < 0) {
        return -1;
    }
    // Non-blocking so that a FIFO in the file's place cannot hang the open.
    int fd = ::open(path.host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        report_host_error(errno, path.drive, direction::reading, false);
        return -1;
    }
    struct stat info;
    // Checked on the open descriptor, so the answer is about the very file to be read; a
    // directory, FIFO or device is turned away.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return take_slot(fd, direction::reading, path.drive);
}

int text_open_write(const char* dos_name) {
    machine().boundary();
    dos_path path;
    if (!resolve(dos_name, direction::writing, path) || free_slot() < 0) {
        return -1;
    }
    std::string target = save_target(path.host_path);
    mode_t mode = default_file_mode();
    struct stat info;
    if (stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            return -1;
        }
        // An existing file keeps its permission bits; mkostemp() creates the temporary one as
        // 0600, hence the fchmod() below.
        mode = info.st_mode & 07777;
    }
    // The temporary file sits in the target's directory because rename() cannot cross file
    // systems. "./door.sav" gives "./.door.sav.XXXXXX", whose X's mkostemp() replaces in temp
    // itself.
    std::string directory = target.substr(0, target.rfind('/') + 1);
    std::string temp = directory + "." + target.substr(directory.size()) + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        report_host_error(errno, path.drive, direction::writing, false);
        return -1;
    }
    if (fchmod(fd, mode) != 0) {
        report_host_error(errno, path.drive, direction::writing, false);
        ::close(fd);
        ::unlink(temp.c_str());
        return -1;
    }
    int handle = take_slot(fd, direction::writing, path.drive);
    open_file& file = *file_for(handle);
    file.temp_path = temp;
    file.target_path = target;
    return handle;
}

int text_read_byte(int handle) {
    machine().boundary();
    open_file* file = file_for(handle);
    if (file == nullptr || file->mode != direction::reading) {
        return -1;
    }
    while (!file->at_end) {
        if (file->position == file->length) {
            ssize_t got = ::read(file->fd, file->buffer, buffer_size);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                if (got < 0) {
                    report_host_error(errno, file->drive, direction::reading, true);
                }
                file->at_end = true;
                break;
            }
            file->position = 0;
            file->length = static_cast<std::size_t>(got);
        }
        unsigned char byte = file->buffer[file->position++];
        // A carriage return is skipped wherever it stands, so "A\r\n" reads as A and a line feed;
        // Ctrl-Z hides whatever follows it.
        if (byte == ctrl_z) {
            file->at_end = true;
        } else if (byte != '\r') {
            return byte;
        }
    }
    return -1;
}

// True means the bytes were accepted, not that they are on disk: up to 512 wait in the buffer, and
// a failure may show only in a later write or in text_close(). Each line feed becomes two bytes,
// so "a\n" takes three. After a failure every further write to the handle returns false.
bool text_write(int handle, const char* bytes, std::size_t count) {
    machine().boundary();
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

bool text_close(int handle) {
    machine().boundary();
    open_file* file = file_for(handle);
    if (file == nullptr) {
        return false;
    }
    // The handle is given up whatever finish_write() returns; a failed save cannot be retried
    // through it.
    file->in_use = false;
    if (file->mode == direction::reading) {
        ::close(file->fd);
        return true;
    }
    return finish_write(*file);
}
