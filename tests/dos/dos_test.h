// Shared by the DOSBox tests: skip cleanly where DOSBox is not installed.
#pragma once

#include <gtest/gtest.h>

#include "tests/dos/dosbox_run.h"

#define SKIP_WITHOUT_DOSBOX()                                                                                \
    do {                                                                                                     \
        if (dos::dosbox_program().empty()) GTEST_SKIP() << "dosbox is not installed";                        \
    } while (false)
