// The cables of the virtual PC: which line each COM port is plugged into,
// from ORNAVEL_COM1 ... ORNAVEL_COM4 (see line_address.h; unset means
// /dev/ttyS0 ... /dev/ttyS3, empty means none).
//
// Most runs never touch most ports, so a line is opened only when the
// program first drives its UART: the first MCR write that raises DTR or RTS,
// or the first byte sent. Until then the port has carrier down and the
// speed and outputs the program sets are remembered and applied at the
// open. A tcp-listen line too: a port the program never opens must not
// offer a session to the network. A caller who connects before the program
// is ready still sees the opening screen, which waits for them.
//
// A bad address, or a line that cannot be opened, leaves the port with
// nothing attached and says so in one line on standard error, once; when
// the program drives that port, the session ends at once (the program's
// termination handler, named "line could not be opened").
//
// A line the BBS hands over through its drop file (DOOR32.SYS) is plugged
// into COM1, unless ORNAVEL_COM1 is set: what the sysop wired wins.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/host/pc/line.h"

namespace host {

class Machine;

// Where the one-line complaints go (standard error by default).
using line_report = std::function<void(std::string_view line)>;
// The value of an environment variable, or null when it is unset.
using environment_lookup = std::function<const char*(const char* name)>;

// The line for COM `com` (1-4) as `setting` (null: unset) describes it.
std::unique_ptr<Line> wire_line(int com, const char* setting, const line_report& report);

// What COM `com` was last wired to by wire_lines (or a drop file's
// hand-over), as the sysop wrote it ("" before any wiring).
const char* wiring_of(int com);

// Attaches lines to COM1-COM4 of `m` from the variables `lookup` gives,
// and sets how `m` takes over a line the BBS hands over.
void wire_lines(Machine& m, const environment_lookup& lookup, const line_report& report);

// Attaches lines to COM1-COM4 of `m` from ORNAVEL_COM1 ... ORNAVEL_COM4,
// with the complaints on its console's error stream.
void wire_from_environment(Machine& m);

// True when a port is wired to standard input and output: the caller is
// there, and the local console must keep off the terminal.
bool caller_on_stdio(const environment_lookup& lookup);

}  // namespace host
