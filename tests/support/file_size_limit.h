// A cap on the size of the files this process writes, for as long as the
// object lives: past it the host refuses writes (EFBIG) as a full disk
// would, without any special privilege. SIGXFSZ is ignored meanwhile so
// that the refusal reaches the program instead of ending the test.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace sim {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        saved_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        applied_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the cap could not be set (the test then proves nothing).
    bool applied() const { return applied_; }

private:
    rlimit saved_{};
    void (*saved_signal_)(int) = SIG_DFL;
    bool applied_ = false;
};

}  // namespace sim
