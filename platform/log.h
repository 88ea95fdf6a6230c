// The sysop's log: what happened in each session (who came in on which
// line, what was loaded and saved, why it ended), for whoever runs the BBS.
#pragma once

// Appends `text` to the sysop's log as one time-stamped line; nothing when
// no log is kept. Several doors may write to one log at once: each line
// goes out whole.
void log_line(const char* text);

// What COM `port` (1-4) is wired to, in the words the sysop set it up with
// (the host: the line address), for the log; never null.
const char* port_wiring(int port);
