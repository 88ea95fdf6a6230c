// The host calls by which the file services change a file or put a save
// in place. Each goes through here so that a test can make any one of them
// fail as a failing disk would, or make every call from one on fail, which
// is what the disk sees of a process killed at that point.
#pragma once

#include <sys/types.h>

#include <functional>

namespace host::file_calls {

enum class call { open, read, write, sync, truncate, rename, remove, close, lock };

// Asked before each call: 0 lets it run, anything else is the errno it
// fails with, having done nothing. An empty plan lets every call run.
using fault_plan = std::function<int(call)>;
void set_fault_plan(fault_plan plan);

int open_at(int directory, const char* name, int flags, mode_t mode = 0);
ssize_t read_at(int fd, void* bytes, std::size_t count, off_t offset);
ssize_t write_at(int fd, const void* bytes, std::size_t count, off_t offset);
ssize_t write(int fd, const void* bytes, std::size_t count);
int sync(int fd);
int truncate(int fd, off_t length);
int rename_at(int directory, const char* from, int to_directory, const char* to);
int remove_at(int directory, const char* name);
int close(int fd);
// An exclusive lock on the whole file, waiting for it.
int lock(int fd);

}  // namespace host::file_calls
