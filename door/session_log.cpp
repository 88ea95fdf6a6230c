// DOOR: the sysop's log of a session: its start, each load and save, and
// its end. The drop file's personal fields (the caller's name, password
// and the like) are never written there.

#include "door/door.h"
#include "door/text_line.h"
#include "platform/log.h"

namespace {

long session_start = 0;

// One line of the log being put together. A line that would not fit is
// cut, never overrun.
class log_text : public TextLine<log_text, 200> {
public:
    // Two digits, with a leading zero.
    log_text& two_digits(unsigned long value) {
        const char pair[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10),
                              '\0'};
        return *this << pair;
    }
    void write() const { log_line(text()); }
};

}  // namespace

void log_session_start() {
    session_start = seconds_of_day_now();
    log_text line;
    const char* drop_file = drop_file_read();
    line << "start: ";
    const int node = Node1.node();
    if (node >= 0) {
        line << "node " << static_cast<unsigned long>(node) << ", ";
    } else {
        line << "no node number, ";
    }
    line << (drop_file != nullptr ? "drop file " : "no drop file");
    if (drop_file != nullptr) {
        line << drop_file;
    }
    const int port = Node1.get_port();
    if (port == 0) {
        line << ", local console";
    } else {
        line << ", COM" << static_cast<unsigned long>(port) << " at "
             << static_cast<unsigned long>(Node1.get_baud()) << " bit/s, line " << port_wiring(port);
    }
    line.write();
}

void log_file_event(const char* action, const char* dos_name, const char* result, int lines,
                    unsigned long bytes) {
    log_text line;
    line << action << " " << dos_name << ": " << result;
    if (lines >= 0) {
        line << ", " << static_cast<unsigned long>(lines) << (lines == 1 ? " line, " : " lines, ") << bytes
             << " bytes";
    }
    line.write();
}

void log_session_end(const char* reason) {
    const unsigned long length = static_cast<unsigned long>(seconds_since(session_start));
    log_text line;
    line << "end: " << reason << ", after " << length / 3600 << ":";
    line.two_digits(length / 60 % 60) << ":";
    line.two_digits(length % 60).write();
}
