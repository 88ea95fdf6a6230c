/*
 * Each wrapper asks the plan through may_run and makes its host call only if allowed; otherwise it
 * returns -1 with errno set, so callers meet a planned failure just like a real one. The wrappers
 * share one plan, so replacing it affects every later call.
 */
#include "platform/host/dos_services/file_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace host::file_calls {

namespace {

fault_plan& plan() {
    // Built on first use, so a file call made from another file's static constructor finds it
    // ready.
    static fault_plan current;
    return current;
}

// True when the plan lets `which` run; otherwise errno is what it said.
bool may_run(call which) {
    if (!plan()) {
        return true;
    }
    int error = plan()(which);
    if (error == 0) {
        return true;
    }
    errno = error;
    return false;
}

}  // namespace

void set_fault_plan(fault_plan next) {
    plan() = std::move(next);
}

int open_at(int directory, const char* name, int flags, mode_t mode) {
    return may_run(call::open) ? ::openat(directory, name, flags, mode) : -1;
}

ssize_t read_at(int fd, void* bytes, std::size_t count, off_t offset) {
    return may_run(call::read) ? ::pread(fd, bytes, count, offset) : -1;
}

// Asks as call::write, as write does, so a plan cannot tell the two apart.
ssize_t write_at(int fd, const void* bytes, std::size_t count, off_t offset) {
    return may_run(call::write) ? ::pwrite(fd, bytes, count, offset) : -1;
}

ssize_t write(int fd, const void* bytes, std::size_t count) {
    return may_run(call::write) ? ::write(fd, bytes, count) : -1;
}

int sync(int fd) {
    return may_run(call::sync) ? ::fsync(fd) : -1;
}

int truncate(int fd, off_t length) {
    return may_run(call::truncate) ? ::ftruncate(fd, length) : -1;
}

int rename_at(int directory, const char* from, int to_directory, const char* to) {
    return may_run(call::rename) ? ::renameat(directory, from, to_directory, to) : -1;
}

int remove_at(int directory, const char* name) {
    return may_run(call::remove) ? ::unlinkat(directory, name, 0) : -1;
}

// A close the plan fails still releases the descriptor, as a real failed
// close does.
int close(int fd) {
    if (may_run(call::close)) {
        return ::close(fd);
    }
    // The real close may change errno, so the planned error is kept across it.
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

int lock(int fd) {
    if (!may_run(call::lock)) {
        return -1;
    }
    int result;
    // A signal can interrupt the wait, which then starts again without asking the plan; other
    // errors end it.
    while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    return result;
}

}  // namespace host::file_calls
