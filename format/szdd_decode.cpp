// The SZDD reader. The ring of the packed file is never built: the output is
// decoded straight into the caller's flat buffer, and the ring is read as a view
// of it. At output offset o the write position is (4080 + o) & 4095, so a match
// at ring position p reads the byte d = (4080 + o - p) & 4095 back (d = 0 is the
// write position itself, the byte 4096 back), and a byte before the start of the
// output is one of the initial blanks.
#include "format/szdd.h"

#include <cassert>
#include <cstring>

#include "format/little_endian.h"

namespace {

const size_t kRingSize = 4096;
const size_t kRingMask = kRingSize - 1;
const size_t kRingStart = kRingSize - 16;
const unsigned char kBlank = 0x20;

// The most one group can take and give: a control byte and eight matches. While
// this much is left on both sides, the fast loop checks no bounds per item.
const size_t kGroupInMax = 1 + 8 * 2;
const size_t kGroupOutMax = 8 * kSzddMaxMatch;
// The fast loop copies every match as 18 bytes and every run of literals as 8
// (the bytes past the item are overwritten by the items after it), so a group
// may write this far past its last item's start and read 8 bytes past its end.
const size_t kMatchCopy = kSzddMaxMatch;
const size_t kLiteralCopy = 8;
static_assert(kGroupOutMax >= 7 * kSzddMaxMatch + kMatchCopy, "fast loop room for a match");
static_assert(kGroupOutMax >= 7 * kSzddMaxMatch + kLiteralCopy, "fast loop room for literals");

const unsigned char kMagic[kSzddMagicSize] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

// How far back a match at ring position reads, with produced bytes out so far:
// 1..4096, where 4096 is the write position itself.
inline size_t MatchDistance(size_t produced, unsigned position) {
    return ((kRingStart - 1 + produced - position) & kRingMask) + 1;
}

inline int CountTrailingZeros(unsigned value) {
    assert(value != 0);
#if defined(__GNUC__)
    return __builtin_ctz(value);
#else
    int count = 0;
    while (!(value & 1)) {
        value >>= 1;
        ++count;
    }
    return count;
#endif
}

// Copies a match that starts before the output (in the initial blanks) one byte
// at a time. Only the first 4096 bytes of an output can hold one.
inline void CopyFromBlanks(unsigned char* out, size_t produced, size_t distance, size_t length) {
    assert(distance > produced);
    size_t blanks = distance - produced;
    unsigned char* op = out + produced;
    for (size_t k = 0; k < length; ++k) {
        op[k] = k < blanks ? kBlank : out[k - blanks];
    }
}

} // namespace

bool SzddParseHeader(const unsigned char* data, size_t size, SzddHeader* header) {
    if (size < kSzddHeaderSize || memcmp(data, kMagic, kSzddMagicSize) != 0) {
        return false;
    }
    header->mode = data[8];
    header->missingChar = data[9];
    return ReadLittleEndian32(data, size, 10, &header->expandedSize);
}

uint64_t SzddMaxExpandedSize(size_t payloadSize) {
    // Whole groups of eight matches give the most; the bytes after the last one
    // give a control byte, as many matches as fit and one literal for an odd byte.
    uint64_t groups = payloadSize / kGroupInMax;
    uint64_t rest = payloadSize % kGroupInMax;
    uint64_t most = groups * kGroupOutMax;
    if (rest > 1) {
        most += (rest - 1) / 2 * kSzddMaxMatch + (rest - 1) % 2;
    }
    return most;
}

size_t SzddDecode(const unsigned char* payload, size_t payloadSize, unsigned char* out,
                  size_t outSize) {
    if (outSize == 0) {
        return 0;
    }
    const unsigned char* in = payload;
    const unsigned char* const inEnd = payload + payloadSize;
    unsigned char* op = out;
    unsigned char* const outEnd = out + outSize;

    // The fast loop: whole groups while both buffers have room for the largest,
    // plus kLiteralCopy bytes of input.
    while (static_cast<size_t>(inEnd - in) >= kGroupInMax + kLiteralCopy &&
           static_cast<size_t>(outEnd - op) >= kGroupOutMax) {
        // Bit 8 stays clear and bit 9 marks the end, so a run of literal bits
        // never reaches past the group's eighth item.
        unsigned control = *in++ | 0x200u;
        while (control != 0x2u) {
            if (control & 1) {
                unsigned run = static_cast<unsigned>(CountTrailingZeros(~control));
                memcpy(op, in, kLiteralCopy);
                op += run;
                in += run;
                control >>= run;
                continue;
            }
            unsigned position = in[0] | (in[1] & 0xF0u) << 4;
            size_t length = (in[1] & 0x0Fu) + kSzddMinMatch;
            in += 2;
            control >>= 1;
            size_t produced = static_cast<size_t>(op - out);
            size_t distance = MatchDistance(produced, position);
            if (distance > produced) {
                CopyFromBlanks(out, produced, distance, length);
            } else if (distance >= 8) {
                // Each piece reads only bytes already final: 8 or more back.
                const unsigned char* from = op - distance;
                memcpy(op, from, 8);
                memcpy(op + 8, from + 8, 8);
                memcpy(op + 16, from + 16, 2);
            } else if (distance == 1) {
                memset(op, op[-1], kMatchCopy);
            } else {
                const unsigned char* from = op - distance;
                for (size_t k = 0; k < length; ++k) {
                    op[k] = from[k];
                }
            }
            op += length;
        }
    }

    // The careful loop: every read and write checked, up to the end of either.
    while (op < outEnd && in < inEnd) {
        unsigned control = *in++;
        for (int item = 0; item < 8 && op < outEnd; ++item, control >>= 1) {
            if (control & 1) {
                if (in == inEnd) {
                    return static_cast<size_t>(op - out);
                }
                *op++ = *in++;
                continue;
            }
            if (inEnd - in < 2) {
                return static_cast<size_t>(op - out);
            }
            unsigned position = in[0] | (in[1] & 0xF0u) << 4;
            size_t length = (in[1] & 0x0Fu) + kSzddMinMatch;
            in += 2;
            if (length > static_cast<size_t>(outEnd - op)) {
                length = static_cast<size_t>(outEnd - op);
            }
            size_t produced = static_cast<size_t>(op - out);
            size_t distance = MatchDistance(produced, position);
            if (distance > produced) {
                CopyFromBlanks(out, produced, distance, length);
            } else {
                const unsigned char* from = op - distance;
                for (size_t k = 0; k < length; ++k) {
                    op[k] = from[k];
                }
            }
            op += length;
        }
    }
    return static_cast<size_t>(op - out);
}
