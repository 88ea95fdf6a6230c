#include "platform/host/console/console_keys.h"

namespace host {

namespace {

void extended(std::uint8_t scan, std::string& keys) {
    keys.push_back('\0');
    keys.push_back(static_cast<char>(scan));
}

// The final letters shared by CSI and SS3: ESC [ A and ESC O A are both Up.
int letter_key(std::uint8_t final_byte) {
    switch (final_byte) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    default: return -1;
    }
}

// ESC [ n ~ as xterm, the Linux console and VT220 send them.
int tilde_key(int n) {
    switch (n) {
    case 1:
    case 7: return SCAN_HOME;
    case 2: return SCAN_INS;
    case 3: return SCAN_DEL;
    case 4:
    case 8: return SCAN_END;
    case 5: return SCAN_PGUP;
    case 6: return SCAN_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return SCAN_F1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return SCAN_F1 + 5 + (n - 17);
    case 23: return SCAN_F11;
    case 24: return SCAN_F12;
    default: return -1;
    }
}

bool is_parameter(std::uint8_t b) {
    return b >= 0x30 && b <= 0x3F;
}
bool is_intermediate(std::uint8_t b) {
    return b >= 0x20 && b <= 0x2F;
}
bool is_final(std::uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}

}  // namespace

void KeyDecoder::reset() {
    state_ = state::ground;
    pending_.clear();
    first_param_ = -1;
}

void KeyDecoder::feed(std::uint8_t byte, std::string& keys) {
    switch (state_) {
    case state::ground:
        if (byte == KEY_ESC) {
            state_ = state::escape;
            pending_.assign(1, static_cast<char>(byte));
        } else if (byte == 0) {
            // On its own a 0 would turn the next key into a scan code.
            extended(SCAN_CTRL_2, keys);
        } else {
            keys.push_back(static_cast<char>(byte == erase_ ? KEY_BACKSPACE : byte));
        }
        return;
    case state::escape:
        pending_.push_back(static_cast<char>(byte));
        if (byte == '[') {
            state_ = state::csi;
        } else if (byte == 'O') {
            state_ = state::ss3;
        } else {
            // ESC and an ordinary key (Alt held, or Escape typed just before
            // a key): both keys, in order.
            reset();
            keys.push_back(static_cast<char>(KEY_ESC));
            feed(byte, keys);
        }
        return;
    case state::csi:
    case state::ss3:
        pending_.push_back(static_cast<char>(byte));
        if (is_parameter(byte)) {
            if (byte >= '0' && byte <= '9' && pending_.find(';') == std::string::npos) {
                first_param_ = (first_param_ < 0 ? 0 : first_param_ * 10) + (byte - '0');
                if (first_param_ > 9999) first_param_ = 9999;
            }
        } else if (is_intermediate(byte)) {
            // part of the sequence; keep reading
        } else if (state_ == state::csi && byte == '[' && pending_.size() == 3) {
            // The Linux console's F1-F5: ESC [ [ A ... ESC [ [ E.
            state_ = state::linux_function;
        } else if (is_final(byte)) {
            if (state_ == state::csi) {
                finish_csi(byte, keys);
            } else {
                finish_ss3(byte, keys);
            }
        } else {
            // A control byte cannot be part of a sequence: drop what was
            // read and take the byte as a key.
            reset();
            feed(byte, keys);
        }
        return;
    case state::linux_function:
        if (byte >= 'A' && byte <= 'E') extended(static_cast<std::uint8_t>(SCAN_F1 + (byte - 'A')), keys);
        reset();
        return;
    }
}

void KeyDecoder::finish_csi(std::uint8_t final_byte, std::string& keys) {
    int key = final_byte == '~' ? tilde_key(first_param_) : letter_key(final_byte);
    if (key >= 0) extended(static_cast<std::uint8_t>(key), keys);
    reset();
}

void KeyDecoder::finish_ss3(std::uint8_t final_byte, std::string& keys) {
    int key = letter_key(final_byte);
    if (final_byte >= 'P' && final_byte <= 'S') key = SCAN_F1 + (final_byte - 'P');
    if (key >= 0) extended(static_cast<std::uint8_t>(key), keys);
    reset();
}

void KeyDecoder::time_out(std::string& keys) {
    if (state_ == state::ground) return;
    keys += pending_;
    reset();
}

}  // namespace host
