// The session the DOS tests play on every machine, and the Linux build's
// run of it that they compare with: a caller who presses the same keys at
// the same moments receives the same bytes from every build, and the same
// file is saved.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/dos/dosbox_run.h"

namespace dos {

// The display file the session loads, edits and saves (the sample node's).
std::string sample_display_file();
// The sample with what the session types: an A at line 3, column 3.
std::string edited_display_file();

// Plays the session from the splash to the closing message; `transcript`
// is everything the caller received up to its end.
::testing::AssertionResult play(Caller& caller, std::string& transcript);

struct HostSession {
    std::string transcript;
    std::string saved_file;
    std::optional<int> exit_status;
};
// The Linux build's run of the session, played once per test program.
const HostSession& host_session();

}  // namespace dos
