// What the BBS gives besides the drop file (platform/launch.h), on DOS. A
// DOS BBS starts its door in the node directory, so the drop file is
// found there and none is named. A serial line is handed over by its COM
// port number; DOS has no sockets to hand over.
#include "platform/launch.h"

namespace {

constexpr int SERIAL_LINE = 1;

}  // namespace

const char* named_drop_file() {
    return nullptr;
}

int take_over_line(int comm_type, long handle, unsigned long) {
    return comm_type == SERIAL_LINE && handle >= 1 && handle <= 4 ? static_cast<int>(handle) : 0;
}
