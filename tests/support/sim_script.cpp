/*
 * Converts a run_script to line-based text and back, so that it can pass between two processes.
 * to_text and parse_line must agree on each item's word and field order; a new kind of event needs
 * a case in one and a branch in the other. Ports and events each keep their order both ways, and
 * parsing stops at the first bad line.
 */
#include "tests/support/sim_script.h"

#include <cstdio>
#include <sstream>

namespace sim {

namespace {

std::string to_hex(std::string_view bytes) {
    // The parser splits at whitespace, so empty bytes need a visible token.
    if (bytes.empty()) return "-";
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, so a byte such as 0x9b gives the digit indexes 9 and 11 and never a negative one.
    for (unsigned char b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

bool from_hex(const std::string& hex, std::string& bytes) {
    bytes.clear();
    if (hex == "-") return true;
    if (hex.size() % 2) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value;
        if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1) return false;
        bytes.push_back(static_cast<char>(value));
    }
    return true;
}

bool valid_com(int com) {
    return com >= 1 && com <= 4;
}

bool parse_line(const std::string& line, run_script& s) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) return true;  // blank
    if (word == "start") {
        std::string hms;
        in >> hms;
        return std::sscanf(hms.c_str(), "%d:%d:%d", &s.start_time.hours, &s.start_time.minutes,
                           &s.start_time.seconds) == 3;
    }
    if (word == "limit") return static_cast<bool>(in >> s.time_limit);
    if (word == "fifo") return static_cast<bool>(in >> s.fifo_left_on);
    if (word == "attach") {
        run_script::port p{};
        std::string carrier, paced;
        in >> p.com >> carrier >> p.carrier >> paced >> p.paced;
        // The stream state covers all five reads: a missing field, or a flag other than 0 or 1,
        // refuses the line.
        if (!in || carrier != "carrier" || paced != "paced" || !valid_com(p.com)) return false;
        s.ports.push_back(p);
        return true;
    }
    run_script::event e{};
    std::string hex;
    if (word == "type" || word == "press") {
        e.what = word == "type" ? run_script::kind::type : run_script::kind::press;
        in >> e.at >> hex;
    } else if (word == "line") {
        e.what = run_script::kind::line;
        in >> e.com >> e.at >> hex;
    } else if (word == "carrier") {
        e.what = run_script::kind::carrier;
        in >> e.com >> e.at >> e.on;
        // This item has no bytes; the dash lets it pass the shared decoding below as empty.
        hex = "-";
    } else {
        return false;
    }
    if (!in || !from_hex(hex, e.bytes)) return false;
    // Typed and pressed keys leave com at 0, which valid_com would refuse.
    if ((e.what == run_script::kind::line || e.what == run_script::kind::carrier) && !valid_com(e.com))
        return false;
    s.events.push_back(e);
    return true;
}

}  // namespace

std::string run_script::to_text() const {
    std::ostringstream out;
    char start[16];
    // The remainders keep each part to at most two digits, so the text fits in start.
    std::snprintf(start, sizeof start, "%02d:%02d:%02d", start_time.hours % 100, start_time.minutes % 100,
                  start_time.seconds % 100);
    out << "start " << start << "\nlimit " << time_limit << "\nfifo " << fifo_left_on << '\n';
    for (const port& p : ports)
        out << "attach " << p.com << " carrier " << p.carrier << " paced " << p.paced << '\n';
    for (const event& e : events) {
        switch (e.what) {
        case kind::type: out << "type " << e.at << ' ' << to_hex(e.bytes); break;
        case kind::press: out << "press " << e.at << ' ' << to_hex(e.bytes); break;
        case kind::line: out << "line " << e.com << ' ' << e.at << ' ' << to_hex(e.bytes); break;
        case kind::carrier: out << "carrier " << e.com << ' ' << e.at << ' ' << e.on; break;
        }
        out << '\n';
    }
    return out.str();
}

bool run_script::parse(std::string_view text, run_script& script, std::string& error) {
    // Items the text leaves out get their defaults, such as the one hour limit, whatever script
    // held before. After a failure it holds what was read before the bad line.
    script = run_script{};
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        if (!parse_line(line, script)) {
            error = "bad script line: " + line;
            return false;
        }
    }
    return true;
}

}  // namespace sim
