// The text-file calls of platform/os_services.h on the virtual PC. Every
// call is an instruction boundary; the DOS services serve it
// (dos_services/files.cpp).
#include "platform/os_services.h"

#include "platform/host/dos_services/files.h"
#include "platform/host/pc/machine.h"

int text_open_read(const char* dos_name) {
    host::machine().boundary();
    return host::dos_open_read(dos_name);
}

int text_open_write(const char* dos_name) {
    host::machine().boundary();
    return host::dos_open_write(dos_name);
}

std::size_t text_read(int handle, char* bytes, std::size_t capacity) {
    host::machine().boundary();
    return host::dos_read(handle, bytes, capacity);
}

int text_read_byte(int handle) {
    host::machine().boundary();
    return host::dos_read_byte(handle);
}

bool text_write(int handle, const char* bytes, std::size_t count) {
    host::machine().boundary();
    return host::dos_write(handle, bytes, count);
}

bool text_close(int handle) {
    host::machine().boundary();
    return host::dos_close(handle);
}

bool text_file_stamp(const char* dos_name, file_stamp& stamp) {
    host::machine().boundary();
    return host::dos_file_stamp(dos_name, stamp);
}
