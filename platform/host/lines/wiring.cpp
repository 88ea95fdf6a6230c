#include "platform/host/lines/wiring.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/host/console/console_device.h"
#include "platform/host/dos_services/termination.h"
#include "platform/host/lines/line_backends.h"
#include "platform/host/pc/machine.h"

namespace host {

namespace {

// What each port was wired to, for the sysop's log. The machine is wired
// while the program's static objects are built, so this is built on first
// use, not in static order.
std::string (&wiring_texts())[5] {
    static std::string texts[5];
    return texts;
}

// The address as the sysop set it, or as its absence means.
std::string address_text(int com, const char* setting) {
    std::string text = setting ? setting : "/dev/ttyS" + std::to_string(com - 1);
    return text.empty() ? "none" : text;
}

// A line the session cannot go on without: the program ends the session
// at once, as when the caller hangs up, instead of waiting out the
// inactivity limit for a caller who cannot come.
class UnusableLine : public NoneLine {
public:
    UnusableLine() : NoneLine(true) {}
    void send(std::uint8_t) override { give_up(); }
    void set_outputs(bool dtr, bool rts) override {
        if (dtr || rts) {
            give_up();
        }
    }

private:
    void give_up() {
        if (!given_up_) {
            given_up_ = true;
            end_for_unusable_line();
        }
    }

    bool given_up_ = false;
};

// A line that is opened when the program first drives it.
class LazyLine : public Line {
public:
    LazyLine(int com, line_address address, line_report report)
        : com_(com), address_(std::move(address)), report_(std::move(report)) {}

    int poll_fd() const override { return line_ ? line_->poll_fd() : -1; }
    void service() override {
        if (line_) {
            line_->service();
        }
    }
    bool wants_input() const override { return !line_ || line_->wants_input(); }
    void set_doorbell(bool* doorbell) override {
        Line::set_doorbell(doorbell);
        if (line_) {
            line_->set_doorbell(doorbell);
        }
    }
    bool receive(std::uint8_t& byte) override { return line_ && line_->receive(byte); }
    // Opening brings the line's modem inputs as news.
    bool take_news() override {
        const bool opened = opened_;
        opened_ = false;
        return (line_ && line_->take_news()) || opened;
    }
    void send(std::uint8_t byte) override {
        if (Line* line = open()) {
            line->send(byte);
        }
    }
    void flush() override {
        if (line_) {
            line_->flush();
        }
    }
    modem_inputs inputs() const override { return line_ ? line_->inputs() : modem_inputs{}; }
    void set_outputs(bool dtr, bool rts) override {
        dtr_ = dtr;
        rts_ = rts;
        if (line_) {
            line_->set_outputs(dtr, rts);
        } else if (dtr || rts) {
            open();
        }
    }
    void set_speed(unsigned bits_per_second) override {
        speed_ = bits_per_second;
        if (line_) {
            line_->set_speed(bits_per_second);
        }
    }
    bool paced() const override { return address_.paced; }
    void finish() override {
        if (line_) {
            line_->finish();
        }
    }

private:
    Line* open() {
        if (!tried_) {
            tried_ = true;
            std::string error;
            line_ = open_line(address_, error);
            if (!line_) {
                report_("COM" + std::to_string(com_) + ": " + error);
                end_for_unusable_line();
                return nullptr;
            }
            if (speed_ != 0) {
                line_->set_speed(speed_);
            }
            line_->set_outputs(dtr_, rts_);
            line_->set_doorbell(doorbell());
            opened_ = true;
            ring_doorbell();
        }
        return line_.get();
    }

    int com_;
    line_address address_;
    line_report report_;
    std::unique_ptr<Line> line_;
    bool tried_ = false;
    bool opened_ = false;
    bool dtr_ = false;
    bool rts_ = false;
    unsigned speed_ = 0;
};

std::string variable_for(int com) {
    return "ORNAVEL_COM" + std::to_string(com);
}

// DOOR32.SYS's highest speed with a meaning of its own; 0 or anything
// faster is a socket on which the speed means nothing.
constexpr unsigned long fastest_paced_speed = 57600;

// COM1 on the descriptor the BBS handed over. A telnet connection has
// been negotiated by the BBS already: its layer filters and answers, but
// does not open with offers of its own.
int take_over_on_com1(Machine& m, int comm_type, long handle, unsigned long speed,
                      const environment_lookup& lookup, const line_report& report) {
    if (comm_type != 1 && comm_type != 2) {
        return 0;
    }
    if (lookup(variable_for(1).c_str()) != nullptr) {
        return 1;
    }
    if (handle < 0 || handle > INT_MAX) {
        report("COM1: the drop file's handle " + std::to_string(handle) + " is no descriptor");
        return 0;
    }
    line_address address;
    address.type = line_address::kind::descriptor;
    address.fd = static_cast<int>(handle);
    address.telnet = comm_type == 2;
    address.telnet_greets = false;
    address.paced = comm_type == 1 || (speed != 0 && speed <= fastest_paced_speed);
    wiring_texts()[1] = "fd:" + std::to_string(handle) + (address.telnet ? ",telnet" : "") +
                        (address.paced ? "" : ",nopace") + " (handed over)";
    m.attach_line(1, std::make_unique<LazyLine>(1, std::move(address), report));
    return 1;
}

}  // namespace

const char* wiring_of(int com) {
    return com >= 1 && com <= 4 ? wiring_texts()[com].c_str() : "";
}

std::unique_ptr<Line> wire_line(int com, const char* setting, const line_report& report) {
    const std::string text = address_text(com, setting);
    line_address address;
    std::string error;
    if (!parse_line_address(text, address, error)) {
        report("COM" + std::to_string(com) + ": bad line address \"" + text + "\": " + error);
        return std::make_unique<UnusableLine>();
    }
    if (address.type == line_address::kind::none) {
        return std::make_unique<NoneLine>(address.paced);
    }
    return std::make_unique<LazyLine>(com, std::move(address), report);
}

void wire_lines(Machine& m, const environment_lookup& lookup, const line_report& report) {
    for (int com = 1; com <= 4; ++com) {
        const char* setting = lookup(variable_for(com).c_str());
        wiring_texts()[com] = address_text(com, setting);
        m.attach_line(com, wire_line(com, setting, report));
    }
    m.set_line_takeover([&m, lookup, report](int comm_type, long handle, unsigned long speed) {
        return take_over_on_com1(m, comm_type, handle, speed, lookup, report);
    });
    m.at_exit([&m] {
        for (int com = 1; com <= 4; ++com) {
            if (Line* line = m.line(com)) {
                line->finish();
            }
        }
    });
}

bool caller_on_stdio(const environment_lookup& lookup) {
    for (int com = 1; com <= 4; ++com) {
        line_address address;
        std::string error;
        const char* setting = lookup(variable_for(com).c_str());
        if (setting != nullptr && parse_line_address(setting, address, error) &&
            address.type == line_address::kind::stdio) {
            return true;
        }
    }
    return false;
}

// Through the console's error stream, so that the sysop still sees the
// complaint after the screen has been drawn over it.
void wire_from_environment(Machine& m) {
    wire_lines(
        m, [](const char* name) { return std::getenv(name); },
        [&m](std::string_view line) {
            std::string text(line);
            text += '\n';
            m.console().write_error(text.data(), text.size());
        });
}

}  // namespace host
