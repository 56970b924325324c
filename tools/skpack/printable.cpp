/*
 * Copies text into a printable string one byte or one sequence at a time. Control bytes below 0x20
 * and DEL become "?", and other ASCII passes unchanged. A byte of 0x80 or above is first tried as
 * the lead of a well-formed UTF-8 sequence, which is kept whole unless its code point is masked. A
 * byte that starts no such sequence is kept when above 0x9F and masked up to it.
 */
#include "tools/skpack/printable.h"

namespace {

// Masks the C1 controls U+0080-U+009F, U+061C, U+200E and U+200F, the embeddings and overrides
// U+202A-U+202E, and the isolates U+2066-U+2069.
bool IsMaskedCodePoint(unsigned long point) {
    return (point >= 0x80 && point <= 0x9F) || point == 0x061C || point == 0x200E ||
           point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at text[at] (2 to 4), with its
// code point; 0 when there is none.
size_t Utf8Sequence(const std::string& text, size_t at, unsigned long* point) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    // Lead bytes 0x80-0xC1 give 0: these are continuation bytes and the overlong two-byte leads.
    // Leads 0xF5-0xFF fall to 3 here and are turned away by the lead > 0xF4 test below.
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > text.size() || lead > 0xF4) {
        return 0;
    }
    // Keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For
    // example, C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    unsigned long value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = value << 6 | (next & 0x3F);
    }
    static const unsigned long kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (values that fit a shorter sequence), values past U+10FFFF, and
    // UTF-16 surrogates.
    if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *point = value;
    return length;
}

} // namespace

std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            out += '?';
            ++at;
            continue;
        }
        if (byte < 0x80) {
            out += text[at++];
            continue;
        }
        unsigned long point = 0;
        size_t length = Utf8Sequence(text, at, &point);
        if (length == 0) {
            // Up to 0x9F a lone byte may be read as a C1 control; above that it is kept as a code
            // page's character.
            out += byte <= 0x9F ? std::string("?") : std::string(1, text[at]);
            ++at;
            continue;
        }
        out += IsMaskedCodePoint(point) ? std::string("?") : text.substr(at, length);
        at += length;
    }
    return out;
}
