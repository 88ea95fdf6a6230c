// DOS names walked over a real tree the input builds: folders, files and
// symbolic links (inside, up with "..", absolute, out of the drive, to
// themselves) under names that differ only in case. Whatever the tree and
// the names, nothing outside the drive's root is ever opened or named: a
// name resolves to a folder below the root, a load never shows the file
// beside the drive, a save never changes it, and the kernel reports no
// open of anything outside the root while the names are walked.
#include <fuzzer/FuzzedDataProvider.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/dos_services/dos_names.h"
#include "platform/host/dos_services/files.h"
#include "platform/host/pc/machine.h"
#include "platform/os_services.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* OUTSIDE_TEXT = "outside the drive\r\n";

// The scratch place, made once: base/root is drives C: and D:;
// base/outside holds the file no name may reach.
struct place {
    std::string base, root, real_root, outside;
    struct stat outside_file;  // looked at without opening it
    int watch = -1;            // inotify: opens of base and of what is in outside
};

const place& scratch() {
    static place made = [] {
        place p;
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/ornavel-walk-XXXXXX";
        fuzz::require(mkdtemp(templ.data()) != nullptr, "a scratch directory");
        p.base = templ;
        p.root = p.base + "/root";
        p.outside = p.base + "/outside";
        fs::create_directories(p.root);
        fs::create_directories(p.outside + "/DISP");
        std::ofstream(p.outside + "/DOORS.BBS", std::ios::binary) << OUTSIDE_TEXT;
        char real[PATH_MAX];
        fuzz::require(realpath(p.root.c_str(), real) != nullptr, "the root's real path");
        p.real_root = real;
        fuzz::require(stat((p.outside + "/DOORS.BBS").c_str(), &p.outside_file) == 0, "the outside file");
        setenv("ORNAVEL_DRIVE_D", p.root.c_str(), 1);
        setenv("ORNAVEL_DRIVE_C", p.root.c_str(), 1);
        p.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(p.watch, p.base.c_str(), IN_OPEN | IN_MODIFY | IN_CREATE);
        inotify_add_watch(p.watch, p.outside.c_str(), IN_OPEN | IN_MODIFY | IN_CREATE | IN_ACCESS);
        inotify_add_watch(p.watch, (p.outside + "/DISP").c_str(), IN_OPEN | IN_MODIFY | IN_CREATE);
        host::machine_options options;
        options.simulated_time = true;
        options.exit_throws = true;
        host::install_machine(std::make_unique<host::Machine>(options));
        // Kept apart from `made`, which is gone by the time exit handlers run.
        static const std::string to_remove = p.base;
        std::atexit([] { fs::remove_all(to_remove); });
        return p;
    }();
    return made;
}

// Names that differ in case, and the targets a link may have.
const char* const NAMES[] = {"WC30",      "wc30",      "Wc30",      "DISP", "disp",
                             "DOORS.BBS", "doors.bbs", "Doors.Bbs", "A",    "a"};
std::vector<std::string> link_targets(const place& p) {
    return {".",
            "..",
            "../..",
            "../../..",
            "DISP",
            "../outside",
            "../../outside/DOORS.BBS",
            "DOORS.BBS",
            "wc30/../../outside",
            p.outside,
            p.outside + "/DOORS.BBS",
            p.base,
            p.root,
            p.root + "/WC30",
            p.root + "/../outside",
            "/",
            "/etc"};
}

// A new file, never through a link already in its place.
void make_file(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        fuzz::require(write(fd, "inside\r\n", 8) == 8, "a file inside");
        close(fd);
    }
}

// Builds the input's tree below the root, each entry in a folder made
// before it.
void build_tree(FuzzedDataProvider& input, const place& p) {
    for (const fs::directory_entry& entry : fs::directory_iterator(p.root)) {
        fs::remove_all(entry.path());
    }
    std::vector<std::string> folders = {p.root};
    const std::vector<std::string> targets = link_targets(p);
    int entries = input.ConsumeIntegralInRange(0, 10);
    for (int i = 0; i < entries; ++i) {
        std::string parent = folders[input.ConsumeIntegralInRange<std::size_t>(0, folders.size() - 1)];
        std::string path = parent + "/" + input.PickValueInArray(NAMES);
        switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            if (mkdir(path.c_str(), 0755) == 0) {
                folders.push_back(path);
            }
            break;
        case 1: make_file(path); break;
        default:
            (void)symlink(targets[input.ConsumeIntegralInRange<std::size_t>(0, targets.size() - 1)].c_str(),
                          path.c_str());
        }
    }
}

// A DOS name from pieces the tree's names are made of.
std::string dos_name(FuzzedDataProvider& input) {
    static const char* const PREFIXES[] = {"D:\\", "d:", "C:\\", "\\", "D:/", "D:\\..\\"};
    static const char* const PIECES[] = {"WC30", "wc30", "DISP", "disp", "DOORS.BBS", "doors.bbs", "A",  "a",
                                         "..",   ".",    "...",  "",     "NEW.BBS",   "CON",       "*.*"};
    std::string name = input.PickValueInArray(PREFIXES);
    int pieces = input.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < pieces; ++i) {
        name += std::string(i == 0 ? "" : (input.ConsumeBool() ? "\\" : "/")) +
                input.PickValueInArray(PIECES);
    }
    return name;
}

bool below_root(const std::string& real, const place& p) {
    return real == p.real_root || real.starts_with(p.real_root + "/");
}

// The folder a resolved name ends in lies below the root.
void check_resolved(const std::string& name, const place& p) {
    host::dos_path path = host::resolve_dos_name(name);
    if (path.status != host::dos_name_status::found && path.status != host::dos_name_status::new_file) {
        return;
    }
    char link[64], real[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", path.directory.get());
    ssize_t length = readlink(link, real, sizeof real - 1);
    fuzz::require(length > 0, "the resolved folder has a path");
    real[length] = '\0';
    fuzz::require(below_root(real, p), "a name resolves below the root");
    struct stat info;
    if (path.status == host::dos_name_status::found) {
        fuzz::require(fstatat(path.directory.get(), path.entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                          !S_ISLNK(info.st_mode),
                      "a found name is the file itself, not a link");
    }
}

void check_load_and_save(const std::string& name, bool save) {
    int reader = text_open_read(name.c_str());
    if (reader >= 0) {
        char text[64];
        std::size_t got = text_read(reader, text, sizeof text);
        fuzz::require(std::string(text, got) != "outside the drive\n", "a load never shows the outside file");
        text_close(reader);
    }
    if (save) {
        int writer = text_open_write(name.c_str());
        if (writer >= 0) {
            text_write(writer, "saved\n", 6);
            text_close(writer);
        }
    }
}

// Whatever the kernel saw opened or changed outside the root since the
// last input; the harness's own opens of the root itself are no news.
void check_nothing_outside(const place& p) {
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(p.watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            bool about_root = event->len > 0 && std::string(event->name) == "root";
            fuzz::require(about_root, "nothing outside the root is opened, read or changed");
            at += sizeof(inotify_event) + event->len;
        }
    }
    struct stat now;
    fuzz::require(stat((p.outside + "/DOORS.BBS").c_str(), &now) == 0 &&
                      now.st_ino == p.outside_file.st_ino && now.st_size == p.outside_file.st_size &&
                      now.st_mtim.tv_nsec == p.outside_file.st_mtim.tv_nsec &&
                      now.st_mtim.tv_sec == p.outside_file.st_mtim.tv_sec,
                  "the outside file is as it was");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const place& p = scratch();
    FuzzedDataProvider input(data, size);
    build_tree(input, p);
    check_nothing_outside(p);
    for (int names = 0; names < 4 && input.remaining_bytes() > 0; ++names) {
        std::string name = dos_name(input);
        check_resolved(name, p);
        check_load_and_save(name, input.ConsumeBool());
    }
    check_nothing_outside(p);
    return 0;
}
