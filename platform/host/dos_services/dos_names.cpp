#include "platform/host/dos_services/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/dos_services/command_line.h"

namespace host {

namespace {

constexpr int drive_c = 2;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

bool is_device_name(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    static constexpr const char* devices[] = {
        "CON", "NUL", "AUX", "PRN", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3",
    };
    for (const char* device : devices) {
        if (same_ignoring_case(base, device)) {
            return true;
        }
    }
    return false;
}

// What DOS itself refuses in a file name, wildcards included.
bool is_valid_component(std::string_view component) {
    if (component.empty()) {
        return false;
    }
    for (char c : component) {
        if (static_cast<unsigned char>(c) < 32 || std::strchr("*?\"<>|+=;,[]:", c) != nullptr) {
            return false;
        }
    }
    if (component.find_first_not_of('.') == std::string_view::npos) {
        return component == "." || component == "..";
    }
    return !is_device_name(component);
}

std::vector<std::string_view> split_components(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// The entry of `directory` that DOS would take for `component`; empty when
// there is none. A name given as it stands on disk is found with one
// lookup: a display folder of thousands of files is read only for a name
// in another case.
std::string find_entry(int directory, std::string_view component) {
    const std::string exact(component);
    struct stat status;
    if (!exact.empty() && exact.find('\0') == std::string::npos &&
        ::fstatat(directory, exact.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return exact;
    }
    int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return {};
    }
    std::string best;
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == component) {
            best = name;
            break;
        }
        if (same_ignoring_case(name, component) && (best.empty() || name < best)) {
            best = name;
        }
    }
    closedir(dir);
    return best;
}

// The host directory standing for `drive`, or empty when it is not mapped.
std::string drive_root(int drive) {
    char variable[] = "ORNAVEL_DRIVE_?";
    variable[sizeof variable - 2] = static_cast<char>('A' + drive);
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
        return value;
    }
    return drive == drive_c ? "." : "";
}

std::vector<std::string> split_link_target(const std::string& target) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string::npos) {
            end = target.size();
        }
        std::string part = target.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// Walks down from a drive's root with a descriptor for every level, so
// that ".." steps back to a directory already checked and nothing is ever
// looked up outside the root.
class tree_walk {
public:
    tree_walk(unique_fd root, std::string root_name) {
        levels_.push_back({std::move(root), std::move(root_name)});
    }

    int current() const { return levels_.back().fd.get(); }
    // The current directory's descriptor, for a walk that has ended.
    unique_fd take_current() { return std::move(levels_.back().fd); }

    std::string current_path() const {
        std::string joined;
        for (const level& each : levels_) {
            joined += (joined.empty() ? "" : "/") + each.name;
        }
        return joined;
    }

    // The DOS "..": never above the root.
    void up_clamped() {
        if (levels_.size() > 1) {
            levels_.pop_back();
        }
    }

    // Steps into the directory `name` of the current one, through links.
    bool step_into(const std::string& name) {
        struct stat info;
        if (fstatat(current(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            std::string last;
            return follow_link(name, last) && (last.empty() || step_into(last));
        }
        int fd = ::openat(current(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        levels_.push_back({unique_fd(fd), name});
        return true;
    }

    // Settles the last component: afterwards `name` is an entry of the
    // current directory that is not a link (or does not exist). False when
    // a link leads out, loops, or ends in a directory.
    bool settle_file(std::string& name, bool& exists) {
        for (;;) {
            struct stat info;
            if (fstatat(current(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                exists = false;
                return errno == ENOENT;
            }
            if (!S_ISLNK(info.st_mode)) {
                exists = true;
                return true;
            }
            std::string last;
            if (!follow_link(name, last) || last.empty()) {
                return false;
            }
            name = last;
        }
    }

private:
    struct level {
        unique_fd fd;
        std::string name;
    };

    // Walks the directories of the link's target; its last part, which
    // the caller settles, comes back in `last` (empty for a target that
    // ends in a directory already entered).
    bool follow_link(const std::string& link, std::string& last) {
        if (++links_followed_ > max_links) {
            return false;
        }
        char buffer[PATH_MAX];
        ssize_t length = readlinkat(current(), link.c_str(), buffer, sizeof buffer);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer) {
            return false;
        }
        std::string target(buffer, static_cast<std::size_t>(length));
        if (target[0] == '/' && !rebase_to_root(target)) {
            return false;
        }
        std::vector<std::string> parts = split_link_target(target);
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            if (!step_exactly(parts[i])) {
                return false;
            }
        }
        last = parts.empty() ? std::string() : parts.back();
        if (last == "..") {
            last.clear();
            return step_exactly("..");
        }
        return true;
    }

    // A part of a link's target: an exact host name, and ".." may not
    // climb out of the root.
    bool step_exactly(const std::string& part) {
        if (part != "..") {
            return step_into(part);
        }
        if (levels_.size() == 1) {
            return false;
        }
        levels_.pop_back();
        return true;
    }

    // An absolute target counts only when it lies below the root's own
    // real place; it is then walked from the root like any other.
    bool rebase_to_root(std::string& target) {
        char real_root[PATH_MAX];
        if (realpath(levels_.front().name.c_str(), real_root) == nullptr) {
            return false;
        }
        std::string prefix = real_root;
        if (prefix != "/") {
            prefix += '/';
        }
        if (target.compare(0, prefix.size(), prefix) != 0 && target + "/" != prefix) {
            return false;
        }
        target = target.size() > prefix.size() ? target.substr(prefix.size()) : std::string();
        levels_.resize(1);
        return true;
    }

    static constexpr int max_links = 40;  // as the kernel's own limit
    std::vector<level> levels_;
    int links_followed_ = 0;
};

}  // namespace

dos_path resolve_dos_name(std::string_view dos_name) {
    dos_path result{dos_name_status::not_a_file, drive_c, {}, {}, {}};
    std::string_view rest = dos_name;
    bool drive_given = rest.size() >= 2 && rest[1] == ':';
    if (drive_given) {
        char letter = upper(rest[0]);
        if (letter < 'A' || letter > 'Z') {
            return result;
        }
        result.drive = letter - 'A';
        rest.remove_prefix(2);
    }
    bool rooted = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    if (rooted) {
        rest.remove_prefix(1);
    }

    std::vector<std::string_view> components = split_components(rest);
    for (std::string_view component : components) {
        if (!is_valid_component(component)) {
            return result;
        }
    }
    if (components.back() == "." || components.back() == "..") {
        return result;
    }

    // A bare name such as door.sav is found in the node directory (the
    // one the door is started in, unless the BBS named another), wherever
    // drive C: is mapped.
    std::string root = drive_given || rooted ? drive_root(result.drive) : node_directory();
    int root_fd = root.empty() ? -1 : ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        result.status = dos_name_status::no_such_drive;
        return result;
    }

    tree_walk walk(unique_fd(root_fd), root);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        std::string_view component = components[i];
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            walk.up_clamped();
            continue;
        }
        std::string entry = find_entry(walk.current(), component);
        if (entry.empty() || !walk.step_into(entry)) {
            result.status = dos_name_status::not_found;
            return result;
        }
    }

    std::string entry = find_entry(walk.current(), components.back());
    bool exists = false;
    if (entry.empty()) {
        entry = components.back();
    } else if (!walk.settle_file(entry, exists)) {
        result.status = dos_name_status::not_found;
        return result;
    }
    result.status = exists ? dos_name_status::found : dos_name_status::new_file;
    result.host_path = walk.current_path() + "/" + entry;
    result.directory = walk.take_current();
    result.entry = entry;
    return result;
}

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

unique_fd::~unique_fd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int unique_fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

}  // namespace host
