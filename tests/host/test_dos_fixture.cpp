/*
 * Gives each test a directory tree of its own under /tmp, free of drive mappings from outside, and
 * puts the process back afterwards. SetUp must run first: it fills root, which the helpers put
 * before their relative paths, and saves the current directory and the drive variables that
 * TearDown restores.
 */
#include "tests/host/test_dos_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dos_test {

void ScratchTree::SetUp() {
    char templ[] = "/tmp/ornavel-dos-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root = templ;
    saved_cwd_ = std::filesystem::current_path();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string name = std::string("ORNAVEL_DRIVE_") + letter;
        if (const char* value = std::getenv(name.c_str())) {
            saved_env_.emplace_back(name, value);
        }
        // Cleared after saving, so a drive mapped in the user's environment cannot change a test's
        // result.
        unsetenv(name.c_str());
    }
}

void ScratchTree::TearDown() {
    // Done first, since a test may have changed into the tree that is deleted below.
    std::filesystem::current_path(saved_cwd_);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        unsetenv((std::string("ORNAVEL_DRIVE_") + letter).c_str());
    }
    for (const auto& [name, value] : saved_env_) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::filesystem::remove_all(root);
}

void ScratchTree::make_file(const std::string& relative, const std::string& contents) {
    std::filesystem::path path = root + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream closes at the end of the statement, so the contents are in the file on
    // return.
    std::ofstream(path, std::ios::binary) << contents;
}

void ScratchTree::make_dir(const std::string& relative) {
    std::filesystem::create_directories(root + "/" + relative);
}

std::string ScratchTree::read_file(const std::string& relative) const {
    std::ifstream in(root + "/" + relative, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::vector<std::string> ScratchTree::list(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/" + relative)) {
        names.push_back(entry.path().filename());
    }
    // The iterator promises no order, and tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

void ScratchTree::map_drive(char letter, const std::string& directory) {
    std::string name = std::string("ORNAVEL_DRIVE_") + letter;
    if (directory.empty()) {
        unsetenv(name.c_str());
    } else {
        setenv(name.c_str(), directory.c_str(), 1);
    }
}

}  // namespace dos_test
