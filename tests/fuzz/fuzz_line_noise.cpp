// Line noise into the serial driver and the UART model: bytes arrive on
// COM1 at the programmed speed or as fast as the host moves them, while the
// program takes some of them and queues output of its own. The rings'
// indices stay in range, every byte taken is one that arrived and in the
// order it arrived, and the driver shuts down cleanly afterwards.
#include <string>

#include "serial/asynch.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    sim::SimPC pc(fuzz::fuzz_options());
    sim::ScriptedLine& caller = pc.line(1);
    caller.set_paced((data[0] & 1) != 0);
    const unsigned speeds[] = {300, 2400, 19200, 57600};
    const std::string noise(reinterpret_cast<const char*>(data + 2), size - 2);
    // How many bytes the program takes per pass, 0 to 7: with few, the
    // receive ring overruns.
    const int taken_per_pass = data[1] & 7;
    std::string taken;
    fuzz::run_to_end([&] {
        com1.setPort(1);
        com1.asynchInit();
        com1.setBaud(speeds[(data[0] >> 1) & 3]);
        caller.arrive(noise);
        for (int pass = 0; pass < 64 && (caller.waiting() > 0 || com1.inCount() > 0); ++pass) {
            for (int i = 0; i < taken_per_pass && com1.inCount() > 0; ++i) {
                taken += com1.inCh();
            }
            com1 << static_cast<char>('A' + pass % 26);
            delay(20);
        }
        com1.asynchReset();
    });
    fuzz::require(_ainfo.inhead >= 0 && _ainfo.inhead < ASYNCH_IN_SIZE, "inhead within the receive ring");
    fuzz::require(_ainfo.intail >= 0 && _ainfo.intail < ASYNCH_IN_SIZE, "intail within the receive ring");
    fuzz::require(_ainfo.outhead >= 0 && _ainfo.outhead < ASYNCH_OUT_SIZE,
                  "outhead within the transmit ring");
    fuzz::require(_ainfo.outtail >= 0 && _ainfo.outtail < ASYNCH_OUT_SIZE,
                  "outtail within the transmit ring");
    fuzz::require(_ainfo.outhead == _ainfo.outtail, "the reset drained the transmit ring");
    // What was taken is a subsequence of what arrived: overruns lose bytes,
    // but none is made up or reordered.
    std::size_t at = 0;
    for (char byte : taken) {
        at = noise.find(byte, at);
        fuzz::require(at != std::string::npos, "every byte taken arrived, in order");
        ++at;
    }
    return 0;
}
