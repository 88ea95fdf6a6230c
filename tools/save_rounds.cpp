// The rounds that attack the safe save from outside, through the DOS file
// services alone, so that the same program measures any version of them
// (tools/save-attack runs it and prints the figures):
//
//   save_rounds save DOSNAME FILE    one save of FILE's text; exit 0 saved,
//                                    1 reported failed
//   save_rounds settle               what a door's next start does first
//   save_rounds two-nodes ROUNDS     two doors at once, in place, per round
//   save_rounds swaps KIND ROUNDS    saves in place while another process
//                                    swaps a KIND (fifo, null) in for the
//                                    file and back
//
// The rounds run in the current directory; drive D: is ./drive unless
// ORNAVEL_DRIVE_D says otherwise.
#include "platform/host/pc/machine.h"
#include "platform/os_services.h"
#include "tests/support/saved_text.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool save(const char* dos_name, const std::string& text) {
    int handle = text_open_write(dos_name);
    if (handle < 0) {
        return false;
    }
    bool written = text_write(handle, text.data(), text.size());
    return text_close(handle) && written;
}

// A file with a second name, so that every save rewrites it in place.
void make_linked_file(const std::string& text) {
    fs::create_directories("drive");
    fs::remove("drive/DOORS.BBS");
    fs::remove("drive/SAME.BBS");
    write_file("drive/DOORS.BBS", sim::as_saved(text));
    if (link("drive/DOORS.BBS", "drive/SAME.BBS") != 0) {
        std::perror("link");
        std::exit(2);
    }
}

int exit_code(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int two_nodes(int rounds) {
    const std::string texts[] = {sim::numbered_lines('a', 50, 200), sim::numbered_lines('b', 20, 200)};
    make_linked_file(sim::numbered_lines('o', 30, 200));
    fs::create_directories("node1");
    fs::create_directories("node2");
    int mixtures = 0, reported_failed = 0, told_done_but_lost = 0;
    for (int round = 0; round < rounds; ++round) {
        int start[2];
        if (pipe(start) != 0) {
            return 2;
        }
        pid_t doors[2];
        for (int door = 0; door < 2; ++door) {
            if ((doors[door] = fork()) == 0) {
                close(start[1]);
                char go;
                bool ready = read(start[0], &go, 1) == 0 && chdir(door == 0 ? "node1" : "node2") == 0;
                _exit(ready && save("D:\\DOORS.BBS", texts[door]) ? 0 : 1);
            }
        }
        close(start[0]);
        close(start[1]);
        bool done[2];
        for (int door = 0; door < 2; ++door) {
            done[door] = exit_code(doors[door]) == 0;
            reported_failed += !done[door];
        }
        std::string found = sim::file_bytes("drive/SAME.BBS");
        bool whole = found == sim::as_saved(texts[0]) || found == sim::as_saved(texts[1]);
        mixtures += !whole;
        told_done_but_lost += whole && done[0] && done[1] ? 0 : (!whole && (done[0] || done[1]));
    }
    std::printf(
        "two_nodes_rounds\t%d\nmixed_files\t%d\nsaves_reported_failed\t%d\nmixed_but_told_saved\t%d\n",
        rounds, mixtures, reported_failed, told_done_but_lost);
    return 0;
}

// The thing swapped in: a node with one name of its own, exchanged with
// the file's name and back as fast as the host can, so that the name
// points to either about half the time. A watch on the node sees every
// open, read and write of it under any name.
const char* const SWAPPED_IN = "drive/.swapped-in";

bool make_swapped_in(const std::string& kind) {
    if (kind == "fifo") {
        return mkfifo(SWAPPED_IN, 0666) == 0;
    }
    if (kind == "null") {
        return mknod(SWAPPED_IN, S_IFCHR | 0666, makedev(1, 3)) == 0;
    }
    return false;
}

// Exchanges only: the swapper opens nothing itself.
[[noreturn]] void swap_forever() {
    for (;;) {
        renameat2(AT_FDCWD, SWAPPED_IN, AT_FDCWD, "drive/DOORS.BBS", RENAME_EXCHANGE);
    }
}

// The events on the watch since the last look, or-ed together.
int events_seen(int watch) {
    int mask = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            mask |= static_cast<int>(event->mask);
            at += sizeof(inotify_event) + event->len;
        }
    }
    return mask;
}

int swaps(const std::string& kind, int rounds) {
    const std::string old_text = sim::numbered_lines('o', 30, 200);
    make_linked_file(old_text);
    fs::remove(SWAPPED_IN);
    if (!make_swapped_in(kind)) {
        std::perror(kind.c_str());
        return 2;
    }
    int watch = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(watch, SWAPPED_IN, IN_OPEN | IN_ACCESS | IN_MODIFY);
    pid_t swapper = fork();
    if (swapper == 0) {
        swap_forever();
    }
    int saved = 0, opened = 0, kept_open = 0, used = 0;
    for (int round = 0; round < rounds; ++round) {
        int handle = text_open_write("D:\\DOORS.BBS");
        // Read after every open and save: the kernel merges like events
        // in a row.
        bool opened_now = (events_seen(watch) & IN_OPEN) != 0;
        const std::string text = round % 2 ? old_text : sim::numbered_lines('n', 40, 200);
        saved += handle >= 0 && text_write(handle, text.data(), text.size()) && text_close(handle);
        opened += opened_now;
        kept_open += opened_now && handle >= 0;
        used += (events_seen(watch) & (IN_ACCESS | IN_MODIFY)) != 0;
    }
    kill(swapper, SIGKILL);
    exit_code(swapper);
    std::printf("swap_%s_saves\t%d\nswap_%s_saves_reported_done\t%d\n", kind.c_str(), rounds, kind.c_str(),
                saved);
    std::printf("swap_%s_saves_that_opened_it\t%d\n", kind.c_str(), opened);
    std::printf("swap_%s_saves_that_kept_it_open\t%d\n", kind.c_str(), kept_open);
    std::printf("swap_%s_saves_that_read_or_wrote_it\t%d\n", kind.c_str(), used);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    host::machine_options options;
    options.simulated_time = true;
    host::install_machine(std::make_unique<host::Machine>(options));
    setenv("ORNAVEL_DRIVE_D", (fs::current_path() / "drive").c_str(), 0);
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "save" && argc == 4) {
        return save(argv[2], sim::file_bytes(argv[3])) ? 0 : 1;
    }
    if (command == "settle" && argc == 2) {
        int handle = text_open_read("D:\\NO-SUCH.FILE");
        text_close(handle);
        return 0;
    }
    if (command == "two-nodes" && argc == 3) {
        return two_nodes(std::atoi(argv[2]));
    }
    if (command == "swaps" && argc == 4) {
        return swaps(argv[2], std::atoi(argv[3]));
    }
    std::fprintf(stderr,
                 "usage: save_rounds save DOSNAME FILE | settle | two-nodes ROUNDS | swaps KIND ROUNDS\n");
    return 2;
}
