// Throughput of the serial driver's send path: operator<< -> transmit ring
// -> asynch_irq -> UART model -> line, on an unpaced line so that the
// figure is the cost of the code, not the line speed. Prints bytes per
// second of wall time, CPU nanoseconds and I/O port accesses per byte (on
// a real PC each access is a bus cycle of about a microsecond, the part
// of the cost that no faster CPU removes), on the host clock (as the
// program runs) and on simulated time (as the tests run).
//
// Usage: bench_asynch [bytes]   (default 1000000)
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/host/pc/line.h"
#include "platform/host/pc/machine.h"
#include "serial/asynch.h"

namespace {

// Takes every byte and counts it; carrier up, never paced, and no news
// ever, as a descriptor line with no caller's bytes waiting.
class CountingLine : public host::Line {
public:
    explicit CountingLine(std::uint64_t* received) : received_(received) {}
    int poll_fd() const override { return -1; }
    void service() override {}
    bool receive(std::uint8_t&) override { return false; }
    void send(std::uint8_t) override { *received_ += 1; }
    bool take_news() override { return false; }
    host::modem_inputs inputs() const override { return {true, true, true, false}; }
    void set_outputs(bool, bool) override {}
    void set_speed(unsigned) override {}
    bool paced() const override { return false; }

private:
    std::uint64_t* received_;
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct figures {
    double bytes_per_second;
    double cpu_ns_per_byte;
    double port_accesses_per_byte;
    bool all_arrived;
};

// Sends `total` bytes through the driver on COM2 and drains the ring.
figures run(std::uint64_t total, bool simulated_time) {
    host::machine_options options;
    options.simulated_time = simulated_time;
    host::install_machine(std::make_unique<host::Machine>(options));
    std::uint64_t received = 0;
    host::machine().attach_line(2, std::make_unique<CountingLine>(&received));

    Asynch port(2, 57600);
    port.asynchInit();
    port.setBaud(57600);

    const std::uint64_t accesses_start = host::machine().port_accesses();
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    for (std::uint64_t i = 0; i < total; ++i) {
        port << static_cast<char>('A' + i % 26);
    }
    port.asynchReset();
    const double cpu = cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double accesses = static_cast<double>(host::machine().port_accesses() - accesses_start);
    host::install_machine(nullptr);
    return {static_cast<double>(total) / wall, cpu * 1e9 / static_cast<double>(total),
            accesses / static_cast<double>(total), received == total};
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    bool all_arrived = true;
    for (const bool simulated : {false, true}) {
        const figures f = run(total, simulated);
        const char* clock = simulated ? "simulated clock" : "host clock";
        std::printf("asynch operator<< to line, unpaced, %s\t%.0f\tbytes/s\n", clock, f.bytes_per_second);
        std::printf("asynch operator<< to line, unpaced, %s\t%.1f\tns CPU/byte\n", clock, f.cpu_ns_per_byte);
        std::printf("asynch operator<< to line, unpaced, %s\t%.2f\tport accesses/byte\n", clock,
                    f.port_accesses_per_byte);
        all_arrived = all_arrived && f.all_arrived;
    }
    if (!all_arrived) {
        std::printf("asynch: bytes were lost on the way to the line\n");
    }
    return all_arrived ? 0 : 1;
}
