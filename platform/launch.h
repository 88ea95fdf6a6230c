// What the BBS gives the program besides the drop file in the current
// directory: a drop file named when it started the program, and a line it
// hands over already open.
#pragma once

// The drop file the BBS named when it started the program, as a name
// text_open_read takes; null when it named none. A node directory named
// instead is where names without a drive are found.
const char* named_drop_file();

// The caller's line as a drop file hands it over: `comm_type` 1 for a
// serial line, 2 for a telnet connection the BBS has already negotiated;
// `handle` what the machine knows the line by (on DOS the COM port
// number, on a host an open descriptor); `speed` the caller's speed in
// bit/s, 0 when unknown. Returns the COM port (1 to 4) the program drives
// to reach that line, or 0 when this machine cannot reach it.
int take_over_line(int comm_type, long handle, unsigned long speed);
