// Shared by the DOS tests: skip cleanly where a machine to run the DOS
// build on, or the Linux build to compare with, is missing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/dos/dosbox_run.h"

#define SKIP_WITHOUT_DOSBOX()                                                                                \
    do {                                                                                                     \
        if (dos::dosbox_program().empty()) GTEST_SKIP() << "dosbox is not installed";                        \
    } while (false)

#define SKIP_WITHOUT_HOST_BUILD()                                                                            \
    do {                                                                                                     \
        if (std::string(ORNAVEL_HOST_BINARY).empty() || !std::filesystem::exists(ORNAVEL_HOST_BINARY))       \
            GTEST_SKIP() << "the Linux build of the program is not built";                                   \
    } while (false)
