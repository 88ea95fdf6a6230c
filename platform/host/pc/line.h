// The far side of a UART's cable. A line moves bytes between the UART's
// shift registers and the world (a host tty, a TCP caller, an inherited
// descriptor, nothing) and reports the modem inputs the far end drives.
//
// The UART model owns the timing (10 bit times a character unless the line
// is unpaced); a line only moves bytes when asked and never blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

struct modem_inputs {
    bool dcd = false;  // carrier detect
    bool dsr = false;
    bool cts = false;
    bool ri = false;
};

class Line {
public:
    virtual ~Line() = default;

    // A descriptor that becomes readable when the line has something for
    // the machine (bytes, a caller connecting or hanging up); -1 for none.
    // The machine polls it while the program waits.
    virtual int poll_fd() const = 0;
    // Called when poll_fd() is readable or writable (see output_pending),
    // and for a line whose poll_fd() is -1 at every boundary that looks at
    // the lines (see take_news):
    // accept a pending caller, take in bytes, send what was queued, handle
    // protocol (telnet) and hang-ups.
    virtual void service() = 0;
    // True while bytes handed to send() wait for the descriptor to take
    // them; the machine then also polls poll_fd() for writing.
    virtual bool output_pending() const { return false; }
    // False while poll_fd() becoming readable would bring nothing the line
    // takes now: it holds as much of the caller's input as it reads ahead.
    // The descriptor stays readable, so a wait for it would return at once
    // again and again; the machine leaves it out of its waits until the
    // UART has taken bytes (at its next frame).
    virtual bool wants_input() const { return true; }

    // Takes the next received byte, if one has arrived.
    virtual bool receive(std::uint8_t& byte) = 0;
    // Hands one byte to the far end. A line that cannot take it now keeps
    // it queued; a line with nothing attached drops it. A line may hold
    // bytes back until flush().
    virtual void send(std::uint8_t byte) = 0;
    // Passes on what send() held back, in as few writes as the host takes.
    // The machine calls it before every wait, so that what the UART shifted
    // out meanwhile leaves together: one write per wake-up, not per byte.
    virtual void flush() {}

    // Whether bytes or modem inputs may have changed since the last call.
    // The UART looks at the line at a boundary only when they may have: a
    // line that cannot tell answers true, and is looked at every time. A
    // line that answers false rings the doorbell when news comes later: a
    // machine whose lines all had none stops looking at them until a ring
    // or work of its own.
    virtual bool take_news() { return true; }
    // Given by the machine the line is attached to; a line that wraps
    // another hands it on, so that the inner line's news rings too.
    virtual void set_doorbell(bool* doorbell) { doorbell_ = doorbell; }

    virtual modem_inputs inputs() const = 0;
    // The modem outputs as the UART's MCR drives them. Lowering DTR hangs up
    // a TCP or descriptor line; a tty follows DTR and RTS on the device.
    virtual void set_outputs(bool dtr, bool rts) = 0;
    // The programmed speed, from the divisor latch (tty lines follow it).
    virtual void set_speed(unsigned bits_per_second) = 0;

    // True when the far end holds a byte back while the UART has no room
    // for it, as a sender with hardware flow control does: the bytes wait
    // on the host side and the UART never overruns. A test line can send
    // regardless, to make it overrun as a wire without flow control would.
    virtual bool waits_for_room() const { return true; }

    // False when the line was wired with `nopace`: bytes move as fast as
    // the host allows instead of at the programmed speed.
    virtual bool paced() const = 0;

    // The program is ending: hands over what is still queued for the far
    // end, waiting a little for a slow reader. The line stays up.
    virtual void finish() {}

protected:
    void ring_doorbell() {
        if (doorbell_ != nullptr) *doorbell_ = true;
    }
    bool* doorbell() const { return doorbell_; }

private:
    bool* doorbell_ = nullptr;
};

}  // namespace host
