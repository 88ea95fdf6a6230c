// What a terminal sends, turned into what a PC keyboard delivers: cursor,
// editing and function keys become 0 and their PC scan code, the terminal's
// erase character becomes Backspace (8), a NUL (Ctrl-@) becomes 0 and the
// scan code of Ctrl-2 as on the PC, everything else passes unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// PC scan codes of the extended keys.
enum pc_scan : std::uint8_t {
    SCAN_CTRL_2 = 3,  // Ctrl-2 (Ctrl-@), which a terminal sends as NUL
    SCAN_F1 = 59,     // F1-F10 are 59-68
    SCAN_HOME = 71,
    SCAN_UP = 72,
    SCAN_PGUP = 73,
    SCAN_LEFT = 75,
    SCAN_RIGHT = 77,
    SCAN_END = 79,
    SCAN_DOWN = 80,
    SCAN_PGDN = 81,
    SCAN_INS = 82,
    SCAN_DEL = 83,
    SCAN_F11 = 133,
    SCAN_F12 = 134,
};

constexpr std::uint8_t KEY_ESC = 27;
constexpr std::uint8_t KEY_BACKSPACE = 8;

class KeyDecoder {
public:
    explicit KeyDecoder(std::uint8_t erase_char = 127) : erase_(erase_char) {}

    // Takes one byte from the terminal and appends the key bytes it
    // completes to `keys`. Inside an escape sequence nothing comes out until
    // the sequence ends: a known one gives its key, an unknown one nothing.
    void feed(std::uint8_t byte, std::string& keys);
    // True while an escape sequence has begun and not ended.
    bool in_sequence() const { return state_ != state::ground; }
    // Nothing more came in time: a lone ESC is the Escape key; a sequence
    // cut short is given back as the bytes typed.
    void time_out(std::string& keys);

private:
    enum class state { ground, escape, csi, ss3, linux_function };
    void finish_csi(std::uint8_t final_byte, std::string& keys);
    void finish_ss3(std::uint8_t final_byte, std::string& keys);
    void reset();

    std::uint8_t erase_;
    state state_ = state::ground;
    std::string pending_;   // the bytes of the sequence so far
    int first_param_ = -1;  // the first numeric parameter, -1 if none
};

}  // namespace host
