// A scratch directory tree for the DOS-service tests, with the drive
// variables and the current directory put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dos_test {

class ScratchTree : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates `relative` under the scratch root (directories as needed).
    void make_file(const std::string& relative, const std::string& contents);
    void make_dir(const std::string& relative);
    std::string read_file(const std::string& relative) const;
    // The names in a directory of the tree, sorted.
    std::vector<std::string> list(const std::string& relative) const;
    // Maps `letter` to `directory` (empty: unmaps it).
    void map_drive(char letter, const std::string& directory);

    std::string root;

private:
    std::string saved_cwd_;
    std::vector<std::pair<std::string, std::string>> saved_env_;
};

}  // namespace dos_test
