// The critical-error hook's state, which the DOS calls that can fail
// (files, the clock, console output) and the end of the program share.
#pragma once

// Set while our critical-error handler runs inside a failing DOS call:
// DOS then allows only its character functions, so console output must
// take that road.
extern bool dos_in_critical_error;

// The code the program's critical-error handler chose for the last failed
// operation (DOS itself only learns "fail").
extern int dos_critical_error_code;

// One operation of the platform (an open, a read, a write, a close) starts:
// its first critical error reaches the program's handler, any further one
// fails quietly, and dos_critical_error_seen tells the operation to make
// no more DOS calls.
void dos_operation_begin();
extern bool dos_critical_error_seen;

// Gives DOS back the critical-error vector it had before the program's
// handler was installed; the program's end does, with the console's.
void dos_critical_error_restore();
