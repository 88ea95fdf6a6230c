// The line backends: what a UART's cable can be plugged into on the host.
// Nothing blocks: descriptors of our own are non-blocking, and a socket the
// BBS handed over is read and written with non-blocking calls so that its
// flags stay the BBS's. Sending queues what the host cannot take at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/host/lines/line_address.h"
#include "platform/host/lines/line_telnet.h"
#include "platform/host/pc/line.h"

namespace host {

// Opens the line `address` names. On failure returns null and sets `error`
// to one line saying why ("cannot open /dev/ttyS0: No such file or
// directory").
std::unique_ptr<Line> open_line(const line_address& address, std::string& error);
// An inherited descriptor (`address.fd`), as open_line opens fd:N.
std::unique_ptr<Line> open_descriptor(const line_address& address, std::string& error);
// A descriptor of our own on the same file as `fd`, with a file
// description of its own, opened non-blocking; -1 with errno set.
int private_reopen(int fd, int flags);

// Nothing attached: bytes go nowhere, carrier is down.
class NoneLine : public Line {
public:
    explicit NoneLine(bool paced) : paced_(paced) {}
    int poll_fd() const override { return -1; }
    void service() override {}
    bool receive(std::uint8_t&) override { return false; }
    void send(std::uint8_t) override {}
    bool take_news() override { return false; }
    modem_inputs inputs() const override { return {}; }
    void set_outputs(bool, bool) override {}
    void set_speed(unsigned) override {}
    bool paced() const override { return paced_; }

private:
    bool paced_;
};

// A byte stream on a host descriptor: a TCP connection or an inherited
// socket or pipe. Carrier is up while it is connected; the far end closing
// it, or the program lowering DTR, hangs it up.
class StreamLine : public Line {
public:
    // A caller that stops reading must not make the program's memory grow
    // without end: past this much queued output the oldest is dropped, as a
    // real line without flow control would lose it.
    static constexpr std::size_t default_output_cap = std::size_t{1} << 20;

    // Takes ownership of `fd` (-1: not connected yet). A telnet line that
    // does not greet leaves the opening offers to whoever negotiated
    // before it, and still answers the client.
    StreamLine(int fd, bool telnet, bool paced, std::size_t output_cap = default_output_cap,
               bool telnet_greets = true);
    ~StreamLine() override;

    int poll_fd() const override { return wake_fd(fd_); }
    void service() override;
    bool receive(std::uint8_t& byte) override;
    void send(std::uint8_t byte) override;
    void flush() override;
    // News comes only when the line is serviced, connects or hangs up.
    bool take_news() override;
    bool wants_input() const override;
    modem_inputs inputs() const override;
    void set_outputs(bool dtr, bool rts) override;
    void set_speed(unsigned) override {}
    bool paced() const override { return paced_; }
    void finish() override;

    bool connected() const { return fd_ >= 0; }
    // Bytes waiting for the host to take them.
    std::size_t queued_output() const { return output_.size(); }

protected:
    // What the machine should wait on: `normal`, or while the host cannot
    // take our output, a timer that brings us back to retry. The machine
    // waits only for readable descriptors, and a tail of output left
    // waiting for a key from the caller would never arrive.
    int wake_fd(int normal) const { return blocked_ ? timer_fd_ : normal; }
    // Starts a connection on `fd` (telnet lines greet the client).
    void connect(int fd);
    void hang_up();
    // Writes what is queued, as far as the host takes it.
    void flush_output();
    void set_blocked(bool blocked);
    // Reads what has arrived. A tty returns 0 when nothing is there; a
    // stream returns 0 only when the far end has gone.
    void read_input(bool zero_is_end);
    ssize_t read_some(std::uint8_t* buffer, std::size_t size);
    ssize_t write_some(const std::uint8_t* buffer, std::size_t size);
    void take_telnet(const std::uint8_t* bytes, std::size_t count);
    // Bytes may have come or the modem inputs changed.
    void note_news();
    // The bytes from `at` in the output that go out as one: a telnet
    // command or an escaped 255 must reach the caller whole or not at all.
    std::size_t unit_length(std::size_t at) const;
    bool drop_oldest_unit();
    void note_written(std::size_t written);

    int fd_ = -1;
    // Where output goes when it is not fd_ (a pipe pair), else -1; owned.
    int out_fd_ = -1;
    // Output sent before the first caller has connected waits for that
    // caller instead of going nowhere, so that a door started before its
    // caller dials in still shows its opening screen.
    bool hold_output_for_first_caller_ = false;

private:
    int output_fd() const { return out_fd_ >= 0 ? out_fd_ : fd_; }

    bool telnet_;
    bool telnet_greets_;
    bool paced_;
    bool dtr_ = false;
    bool blocked_ = false;  // output is queued because the host refused it
    bool socket_ = true;    // until a read says otherwise
    bool news_ = true;
    int timer_fd_ = -1;
    TelnetFilter filter_;
    std::size_t output_cap_;
    std::deque<std::uint8_t> input_;
    std::deque<std::uint8_t> output_;
    // Bytes at the front of output_ that finish a unit whose start has
    // been written: they must follow it, so the oldest unit is behind them.
    std::size_t unit_rest_ = 0;
};

// The caller on standard input and output, as a BBS or an inetd-style
// launcher gives it: one socket or tty on both (used as fd:0 would be), or
// a pipe pair, each end reopened privately.
std::unique_ptr<Line> open_stdio(const line_address& address, std::string& error);

// Waits on a listening socket for the one caller of the run. Once that
// caller is answered the socket stops listening: anybody else who calls,
// during the call or after it, is refused.
class TcpListenLine : public StreamLine {
public:
    TcpListenLine(int listen_fd, bool telnet, bool paced);
    ~TcpListenLine() override;

    int poll_fd() const override { return connected() ? wake_fd(fd_) : listen_fd_; }
    void service() override;
    // The port it listens on (useful when the address asked for port 0).
    int local_port() const;

private:
    void stop_listening();

    int listen_fd_;
};

// A host serial device or pty slave in raw mode. Speed follows the divisor
// latch, DTR and RTS follow MCR, and the modem inputs come from the device
// where it reports them; a pty has none, and its carrier is up until the
// far side closes it. The device's settings are given back at the end, on
// every way out; HUPCL stays cleared where asked, so that the door's own
// close does not hang the caller up. A device the door opened by path is
// its own for the session: locked (flock) and exclusive (TIOCEXCL).
class TtyLine : public StreamLine {
public:
    // `fd` must have been through make_raw.
    TtyLine(int fd, bool telnet, bool paced);
    ~TtyLine() override;

    int poll_fd() const override { return hung_up_ ? -1 : wake_fd(fd_); }
    void service() override;
    modem_inputs inputs() const override { return inputs_; }
    void set_outputs(bool dtr, bool rts) override;
    void set_speed(unsigned bits_per_second) override;
    // Lets the device's queue empty for a little while (not when a signal
    // ends the door), then gives the settings back.
    void finish() override;

    // Puts `fd` in raw mode after noting its settings, to be given back
    // (with HUPCL off when `hupcl_stays_off`) at the end; false (errno
    // set) if it is not a terminal.
    static bool make_raw(int fd, bool hupcl_stays_off);
    // After make_raw: other opens of the device are refused (TIOCEXCL; the
    // superuser is the kernel's one exception) until the settings are
    // given back, on every way out.
    static void refuse_other_openers(int fd);

private:
    void read_modem_inputs();
    static void give_back_settings(int fd);

    int settings_fd_;
    bool hung_up_ = false;
    modem_inputs inputs_;
};

}  // namespace host
