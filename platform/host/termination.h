// A request from outside to end the program (SIGTERM, SIGHUP, SIGINT),
// handed to the program's termination handler at the next instruction
// boundary outside interrupt routines, so that the program can give the
// port back as its normal end does.
#pragma once

namespace host {

// From a signal handler (async-signal-safe): true when the request has been
// noted for the program's handler; false when nobody will take it (no
// handler yet, or the handler already runs and the request is repeated),
// and the caller should end the process itself.
bool defer_termination_request();

// At a boundary outside interrupt routines: runs the program's handler
// once a request has been noted. Ends the program if the handler returns.
void take_termination_request();

}  // namespace host
