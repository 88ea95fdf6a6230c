// The host side of the DOS text-file services (platform/os_services.h), beyond what
// the program itself calls.
//
// Which host failures count as device errors, and so call the program's
// critical-error handler before the operation fails:
//   - an unmapped drive, or a mapped directory that is gone: "drive not
//     ready" (errval 2), when a file on it is opened;
//   - a read-only file system (EROFS): "write protect" (errval 0);
//   - no medium / no such device (ENOMEDIUM, ENXIO, ENODEV): "drive not
//     ready" (errval 2);
//   - any other failure to write, flush, sync or put a saved file in place
//     (EIO, ENOSPC, EDQUOT, EFBIG, ...): "write fault" (errval 10), so that
//     a save that did not happen is never silent;
//   - EIO while reading: "read fault" (errval 11).
// A missing file or directory, a refused permission, a device or wildcard
// name, a directory in place of a file and a full handle table are ordinary
// failures: the open returns -1 and no handler runs.
//
// The handler's arguments are built as critical_error.h describes; whatever
// it returns, the operation fails: nothing is retried.
#pragma once

#include <cstddef>

#include "platform/os_services.h"

namespace host {

// The text-file calls of platform/os_services.h, which their entry points
// on the machine (platform/host/files.cpp) hand on.
int dos_open_read(const char* dos_name);
int dos_open_write(const char* dos_name);
std::size_t dos_read(int handle, char* bytes, std::size_t capacity);
int dos_read_byte(int handle);
bool dos_write(int handle, const char* bytes, std::size_t count);
bool dos_close(int handle);
bool dos_file_stamp(const char* dos_name, file_stamp& stamp);

// Closes every open text file; a file being written is abandoned (its
// temporary file removed, the old file left as it was). Program exit calls
// it; tests call it between cases.
void dos_close_all();

}  // namespace host
