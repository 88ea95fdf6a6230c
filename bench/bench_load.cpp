// CPU time of loading a display file whose first line holds a NUL early
// and then runs on for the whole file: everything behind the NUL must be
// read and dropped up to the line's end, the worst case for the loader.
// The file is real bytes on disk, read once beforehand so that the figure
// is the loader's own work on the page cache, not the disk's.
//
// Usage: bench_load [MEGABYTES]   (default 1024)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "editor/ornavel.h"
#include "tests/support/sim_pc.h"

namespace {

void write_long_first_line(const std::string& path, long megabytes) {
    std::ofstream out(path, std::ios::binary);
    out.write("before\0", 7);
    std::string block(1 << 20, 'y');
    for (long i = 0; i < megabytes; ++i) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out << "\r\nsecond line\r\n";
}

void read_once(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 1024;
    sim::SimPC pc;
    const std::string file = pc.path("WC30/DISP/DOORS.BBS");
    pc.write_file("WC30/DISP/DOORS.BBS", "");
    write_long_first_line(file, megabytes);
    read_once(file);

    pc.press("y");
    const double start = cpu_seconds();
    pc.run(load_file);
    const double spent = cpu_seconds() - start;
    std::remove(file.c_str());

    const bool right = std::string(disp_file[1].line) == "before" &&
                       std::string(disp_file[2].line) == "second line";
    std::printf("load_nul_first_line_%ldMB_cpu\t%.2f\ts\n", megabytes, spent);
    std::printf("document %s\n", right ? "as expected" : "WRONG");
    return right ? 0 : 1;
}
