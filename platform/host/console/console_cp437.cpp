/*
 * Maps code page 437 bytes to UTF-8 text and back through two tables of string literals. Going
 * out, a byte indexes a table directly; coming back, the upper table's entries are decoded to code
 * points and searched, so one table serves both directions.
 */
#include "platform/host/console/console_cp437.h"

namespace host {

namespace {

// Indexed by byte minus 128, so order is the mapping: 0x82 is entry 2, "é".
const char* const upper_half[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì",      "Ä", "Å", "É", "æ", "Æ",
    "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á",      "í", "ó", "ú", "ñ", "Ñ",
    "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│",      "┤", "╡", "╢", "╖", "╕",
    "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞",      "╟", "╚", "╔", "╩", "╦",
    "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘",      "┌", "█", "▄", "▌", "▐",
    "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞",      "φ", "ε", "∩", "≡", "±",
    "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

const char* const control_symbols[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

}  // namespace

const char* cp437_utf8(std::uint8_t byte) {
    if (byte < 32) return control_symbols[byte];
    if (byte == 127) return "⌂";
    // The mask keeps the index within 0 to 127 but does not reject printable ASCII: 'A' (0x41)
    // would give "┴", the character of 0xC1.
    return upper_half[byte & 0x7F];
}

namespace {

// The code point a table entry encodes (each is one well-formed
// character of two or three bytes).
std::uint32_t code_point_of(const char* utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
    // Two-byte form: "é" is C3 A9, giving 3 << 6 | 0x29 = 0xE9.
    if (bytes[0] < 0xE0) return (bytes[0] & 0x1Fu) << 6 | (bytes[1] & 0x3Fu);
    return (bytes[0] & 0x0Fu) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu);
}

}  // namespace

int cp437_byte_of(std::uint32_t code_point) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        // Control symbols are not searched, so "☺" gives -1.
        if (code_point_of(upper_half[byte & 0x7F]) == code_point) return byte;
    }
    return -1;
}

}  // namespace host
