// The DOS text-file services on a scratch drive D:, as the program sees
// them: a simulated machine, the critical errors they raise recorded, and
// the door's node directory as the current directory.
#pragma once

#include "platform/host/dos_services/file_calls.h"
#include "platform/host/dos_services/files.h"
#include "platform/host/pc/machine.h"
#include "platform/os_services.h"
#include "tests/host/test_dos_fixture.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dos_test {

struct critical_call {
    int errval, ax, bp, si;
};
inline std::vector<critical_call> critical_calls;

inline int record_critical_error(int errval, int ax, int bp, int si) {
    critical_calls.push_back({errval, ax, bp, si});
    return 2;
}

class DosFiles : public ScratchTree {
protected:
    void SetUp() override {
        ScratchTree::SetUp();
        host::machine_options options;
        options.simulated_time = true;
        options.exit_throws = true;
        previous_ = host::install_machine(std::make_unique<host::Machine>(options));
        critical_calls.clear();
        set_critical_error_handler(record_critical_error);
        map_drive('D', root);
        // The door runs in its node directory, where an in-place save
        // keeps its journal; an ordinary user's door may write there.
        char node_template[] = "/tmp/ornavel-node-XXXXXX";
        ASSERT_NE(mkdtemp(node_template), nullptr);
        node = node_template;
        ASSERT_EQ(chmod(node.c_str(), 0777), 0);
        ASSERT_EQ(chdir(node.c_str()), 0);
    }
    void TearDown() override {
        host::dos_close_all();
        host::file_calls::set_fault_plan(nullptr);
        set_critical_error_handler(nullptr);
        host::install_machine(std::move(previous_));
        ScratchTree::TearDown();
        std::filesystem::remove_all(node);
    }

    std::string node;

    std::string read_all(const char* dos_name) {
        int handle = text_open_read(dos_name);
        EXPECT_GE(handle, 0) << dos_name;
        std::string bytes;
        for (int byte; (byte = text_read_byte(handle)) != -1;) {
            bytes += static_cast<char>(byte);
        }
        EXPECT_TRUE(text_close(handle));
        return bytes;
    }

    bool save(const char* dos_name, const std::string& text) {
        int handle = text_open_write(dos_name);
        if (handle < 0) {
            return false;
        }
        text_write(handle, text.data(), text.size());
        return text_close(handle);
    }

private:
    std::unique_ptr<host::Machine> previous_;
};

inline struct stat status_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Runs `body` as an ordinary user (uid and gid 65534) in a child process
// when the tests run as root, so that permissions apply; as that user
// itself otherwise. The child's verdict is its exit status.
inline bool as_ordinary_user(const std::function<bool()>& body) {
    if (geteuid() != 0) {
        return body();
    }
    pid_t child = fork();
    if (child == 0) {
        bool dropped = setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                       setresuid(65534, 65534, 65534) == 0;
        _exit(dropped && body() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace dos_test
