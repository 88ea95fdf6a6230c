// Start-up time and peak memory of the real binary: from starting the
// program to the splash screen on its (piped) console, and the largest
// resident size the process reached. Prints figures for tools/run-bench.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct one_start {
    double milliseconds;
    long peak_kib;
};

// Starts the program in an empty directory with no drop file (the local
// console), waits for its splash, then ends it as a BBS would, by SIGTERM.
bool start_once(const char* binary, const char* dir, one_start& result) {
    int out[2];
    if (pipe(out) != 0) return false;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(out[1], 1);
        dup2(open("/dev/null", O_WRONLY), 2);
        if (chdir(dir) != 0) _exit(127);
        setenv("ORNAVEL_DRIVE_C", dir, 1);
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string seen;
    bool splash = false;
    while (!splash) {
        pollfd readable{out[0], POLLIN, 0};
        if (poll(&readable, 1, 10000) != 1) break;
        char buffer[512];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
        splash = seen.find("Press any key to continue") != std::string::npos;
    }
    const auto shown = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    close(out[0]);
    result.milliseconds = std::chrono::duration<double, std::milli>(shown - started).count();
    result.peak_kib = usage.ru_maxrss;
    return splash;
}

}  // namespace

int main() {
    char dir[] = "/tmp/ornavel-bench-startup.XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    std::vector<double> times;
    long peak = 0;
    for (int run = 0; run < 20; ++run) {
        one_start result{};
        if (!start_once(ORNAVEL_BINARY, dir, result)) {
            std::fprintf(stderr, "the program showed no splash screen\n");
            rmdir(dir);
            return 1;
        }
        times.push_back(result.milliseconds);
        peak = std::max(peak, result.peak_kib);
    }
    rmdir(dir);
    std::sort(times.begin(), times.end());
    std::printf("start-up to the splash screen, median of 20\t%.2f\tms\n", times[times.size() / 2]);
    std::printf("start-up to the splash screen, slowest of 20\t%.2f\tms\n", times.back());
    std::printf("peak memory (largest resident size)\t%ld\tKiB\n", peak);
    return 0;
}
