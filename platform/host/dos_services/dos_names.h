// DOS names on the host: "C:\WC30\DISP\DOORS.BBS" or "door.sav" turned into
// a host file the way DOS would find it, without ever leaving the drive.
//
// The drive letter picks a host directory from ORNAVEL_DRIVE_A..Z, read at
// every call (unset C: the current directory; any other unset letter: no
// such drive). A name without a drive is relative to the node directory
// (the current one unless the command line named another, command_line.h)
// and a name starting with a backslash to the root of drive C:. Backslashes
// and slashes separate components; each component is matched against what
// exists without regard to case (a name that matches exactly wins, then the
// first in byte order). "." stays and ".." goes up, but never above the
// drive's root (or the current directory, for a name without a drive).
// Wildcards, characters DOS does not allow in names, empty components and
// device names (CON, NUL, AUX, PRN, COM1-4, LPT1-3, with any extension) are
// not files.
//
// Symbolic links are followed one component at a time, each directory
// opened without following a link, so that no link and no change made to
// the tree meanwhile leads a name out of the drive's root: a link whose
// target (relative, or absolute within the root) stays below the root is
// followed, one that leads out is not_found. A link in the last place is
// followed too, so that a save through it replaces the file it names and
// the link stays a link; a dangling link names the file its target would be.
#pragma once

#include <string>
#include <string_view>

namespace host {

// An open host descriptor, closed with its owner.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept;
    ~unique_fd();
    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

enum class dos_name_status {
    found,          // the file exists: directory and entry name it
    new_file,       // its directory exists but the file does not: entry
                    // is the name to create, in the case given
    not_found,      // a directory on the way is missing, is not a
                    // directory, or a link on the way leads out of the drive
    not_a_file,     // a malformed, wildcard or device name
    no_such_drive,  // the drive letter is not mapped, or its directory is gone
};

struct dos_path {
    dos_name_status status;
    int drive;              // 0 for A: ... 25 for Z:
    std::string host_path;  // set for found and new_file: where the file is
    unique_fd directory;    // found and new_file: the directory holding the file
    std::string entry;      // the file's name in that directory
};

dos_path resolve_dos_name(std::string_view dos_name);

}  // namespace host
