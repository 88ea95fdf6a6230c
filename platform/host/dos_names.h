// DOS names on the host: "C:\WC30\DISP\DOORS.BBS" or "door.sav" turned into
// a host path the way DOS would find the file.
//
// The drive letter picks a host directory from ORNAVEL_DRIVE_A..Z, read at
// every call (unset C: the current directory; any other unset letter: no
// such drive). A name without a drive is relative to the current directory
// and a name starting with a backslash to the root of drive C:. Backslashes
// and slashes separate components; each component is matched against what
// exists without regard to case (a name that matches exactly wins, then the
// first in byte order). "." stays and ".." goes up, but never above the
// drive's root (or the current directory, for a name without a drive).
// Wildcards, characters DOS does not allow in names, empty components and
// device names (CON, NUL, AUX, PRN, COM1-4, LPT1-3, with any extension) are
// not files.
#pragma once

#include <string>
#include <string_view>

namespace host {

enum class dos_name_status {
    found,          // the file exists: host_path names it
    new_file,       // its directory exists but the file does not: host_path
                    // is the name to create, in the case given
    not_found,      // a directory on the way is missing or is not a directory
    not_a_file,     // a malformed, wildcard or device name
    no_such_drive,  // the drive letter is not mapped, or its directory is gone
};

struct dos_path {
    dos_name_status status;
    int drive;              // 0 for A: ... 25 for Z:
    std::string host_path;  // set for found and new_file
};

dos_path resolve_dos_name(std::string_view dos_name);

}  // namespace host
