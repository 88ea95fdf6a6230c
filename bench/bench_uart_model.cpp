// How fast bytes go through the UART model when the line is unpaced: an
// interrupt-driven transmitter and receiver on COM1 (IIR loop, one byte per
// cause, EOI), so the figure is the cost of the model and the machine's
// boundaries, not a line speed. Prints bytes per second of wall time.
//
// Usage: bench_uart_model [bytes]   (default 2000000)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/cpu.h"
#include "platform/host/pc/line.h"
#include "platform/host/pc/machine.h"
#include "platform/host/pc/pic8259.h"
#include "platform/host/pc/uart16550.h"

namespace {

using namespace host;

constexpr std::uint16_t COM1 = 0x3F8;

// Takes everything at once and hands over `incoming` bytes as fast as asked.
class FloodLine : public Line {
public:
    std::uint64_t sent = 0;
    std::uint64_t incoming = 0;
    int poll_fd() const override { return -1; }
    void service() override {}
    bool receive(std::uint8_t& byte) override {
        if (incoming == 0) return false;
        --incoming;
        byte = static_cast<std::uint8_t>(incoming);
        return true;
    }
    void send(std::uint8_t) override { ++sent; }
    modem_inputs inputs() const override { return {true, true, true, false}; }
    void set_outputs(bool, bool) override {}
    void set_speed(unsigned) override {}
    bool paced() const override { return false; }
};

std::uint64_t to_send = 0;
std::uint64_t received = 0;

void com1_isr() {
    for (;;) {
        std::uint8_t iir = inportb(COM1 + UART_IIR) & 0x0F;
        if (iir == IIR_NO_INTERRUPT) break;
        if (iir == IIR_RDA) {
            inportb(COM1 + UART_RBR);
            ++received;
        }
        if (iir == IIR_THRE && to_send > 0) {
            outportb(COM1 + UART_THR, static_cast<std::uint8_t>(to_send));
            --to_send;
        }
    }
    outportb(PIC_COMMAND_PORT, PIC_NONSPECIFIC_EOI);
}

double run(std::uint64_t bytes, bool transmit) {
    machine_options options;
    options.simulated_time = true;
    auto m = std::make_unique<Machine>(options);
    auto line = std::make_unique<FloodLine>();
    FloodLine* flood = line.get();
    m->attach_line(1, std::move(line));
    install_machine(std::move(m));

    to_send = transmit ? bytes : 0;
    received = 0;
    setvect(0x0C, com1_isr);
    outportb(COM1 + UART_LCR, LCR_8N1);
    outportb(COM1 + UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    outportb(PIC_DATA_PORT, inportb(PIC_DATA_PORT) & ~0x10);
    auto start = std::chrono::steady_clock::now();
    if (!transmit) flood->incoming = bytes;
    outportb(COM1 + UART_IER, transmit ? (IER_RDA | IER_THRE) : IER_RDA);
    while ((transmit ? flood->sent : received) < bytes)
        wait_for_interrupt();
    std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    install_machine(nullptr);
    return static_cast<double>(bytes) / wall.count();
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2'000'000;
    std::printf("UART model, unpaced, transmit\t%.0f\tbytes/s\n", run(bytes, true));
    std::printf("UART model, unpaced, receive\t%.0f\tbytes/s\n", run(bytes, false));
    return 0;
}
