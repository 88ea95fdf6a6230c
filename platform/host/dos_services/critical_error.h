// The critical-error hook on the host: the program's handler, called by
// the file services (files.cpp) while a disk operation fails, with the
// error and the device status word as DOS builds them.
#pragma once

#include "platform/os_services.h"

namespace host {

// What set_critical_error_handler (platform/os_services.h) installs.
void install_critical_error_handler(critical_error_handler handler);

// DOS's critical-error codes for the failures the host reports.
enum critical_error_code : int {
    write_protect = 0,
    drive_not_ready = 2,
    write_fault = 10,
    read_fault = 11,
};
// The disk area of the failed operation, bits 1-2 of the status byte.
enum disk_area : int { area_directory = 2, area_data = 3 };

// Calls the installed handler, if any, with ax as DOS builds it: AL the
// drive (0 = A:), AH bit 7 clear (a disk), bit 0 set for a write, bits 1-2
// the area and bit 3 "fail allowed"; bp and si are 0 (there is no device
// header). What the handler returns is not used.
void raise_critical_error(critical_error_code error, int drive, bool writing, disk_area area);

}  // namespace host
