// The SZDD reader. A call decodes straight into the caller's buffer and reads
// the bytes it wrote there as the ring; only a match reaching further back, to
// the bytes of earlier calls or the initial blanks, reads the decoder's ring,
// which is brought up to date when the call ends. At a call's output offset o
// the write position is (start + o) & 4095, so a match at ring position p reads
// the byte d = (start + o - p) & 4095 back (d = 0 is the write position itself,
// the byte 4096 back).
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
// The fast loop copies every match as 18 bytes and every run of literals as 8,
// also a run of none after the group's last match (the bytes past the item are
// overwritten by the items after it), so a group may write kLiteralCopy bytes
// past the most it gives and read as many past its end.
const size_t kMatchCopy = kSzddMaxMatch;
const size_t kLiteralCopy = 8;
const size_t kGroupOutRoom = kGroupOutMax + kLiteralCopy;
static_assert(kGroupOutMax >= 7 * kSzddMaxMatch + kMatchCopy, "fast loop room for a match");

const unsigned char kMagic[kSzddMagicSize] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

// How far back a match at ring position reads, with produced bytes out in this
// call from the write position start: 1..4096, where 4096 is the write position
// itself.
inline size_t MatchDistance(uint32_t start, size_t produced, unsigned position) {
    return ((start - 1 + produced - position) & kRingMask) + 1;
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

// Copies a match that starts before this call's output, in the ring, one byte
// at a time: the bytes from the ring, then those it has itself written.
inline void CopyFromRing(const unsigned char* ring, unsigned char* out, size_t produced,
                         unsigned position, size_t distance, size_t length) {
    assert(distance > produced);
    size_t fromRing = distance - produced;
    unsigned char* op = out + produced;
    for (size_t k = 0; k < length; ++k) {
        op[k] = k < fromRing ? ring[(position + k) & kRingMask] : out[produced + k - distance];
    }
}

// Copies length bytes of a match at ring position, distance back.
inline void CopyMatch(const unsigned char* ring, unsigned char* out, size_t produced,
                      unsigned position, size_t distance, size_t length) {
    if (distance > produced) {
        CopyFromRing(ring, out, produced, position, distance, length);
        return;
    }
    unsigned char* op = out + produced;
    const unsigned char* from = op - distance;
    for (size_t k = 0; k < length; ++k) {
        op[k] = from[k];
    }
}

// Puts the last of out[0, produced) into the ring, written from start on.
void UpdateRing(unsigned char* ring, uint32_t start, const unsigned char* out, size_t produced) {
    if (produced == 0) {
        return;
    }
    size_t keep = produced < kRingSize ? produced : kRingSize;
    size_t at = (start + produced - keep) & kRingMask;
    const unsigned char* from = out + produced - keep;
    size_t first = kRingSize - at < keep ? kRingSize - at : keep;
    memcpy(ring + at, from, first);
    memcpy(ring, from + first, keep - first);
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

bool SzddHasMagic(const unsigned char* data, size_t size) {
    return size >= kSzddMagicSize && memcmp(data, kMagic, kSzddMagicSize) == 0;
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

void SzddDecoderStart(SzddDecoder* decoder, uint64_t expandedSize) {
    memset(decoder->ring, kBlank, sizeof decoder->ring);
    decoder->write = kRingStart;
    decoder->control = 1;
    decoder->matchPosition = 0;
    decoder->matchLeft = 0;
    decoder->firstByte = -1;
    decoder->left = expandedSize;
}

size_t SzddDecoderRun(SzddDecoder* decoder, const unsigned char* payload, size_t payloadSize,
                      size_t* used, unsigned char* out, size_t outSize) {
    const unsigned char* in = payload;
    const unsigned char* const inEnd = payload + payloadSize;
    size_t room = decoder->left < outSize ? static_cast<size_t>(decoder->left) : outSize;
    unsigned char* op = out;
    unsigned char* const outEnd = out + room;
    const unsigned char* const ring = decoder->ring;
    const uint32_t start = decoder->write;
    uint32_t control = decoder->control;

    // A match the last call's output cut goes on first.
    if (decoder->matchLeft != 0 && op < outEnd) {
        size_t length = decoder->matchLeft;
        if (length > static_cast<size_t>(outEnd - op)) {
            length = static_cast<size_t>(outEnd - op);
        }
        unsigned position = decoder->matchPosition;
        CopyMatch(ring, out, 0, position, MatchDistance(start, 0, position), length);
        op += length;
        decoder->matchPosition = (position + length) & kRingMask;
        decoder->matchLeft -= static_cast<uint32_t>(length);
    }

    while (decoder->matchLeft == 0 && op < outEnd) {
        // The careful items: every read and write checked, up to the group's
        // end or the end of either buffer.
        while (control != 1 && op < outEnd) {
            if (control & 1) {
                if (in == inEnd) {
                    goto stopped;
                }
                *op++ = *in++;
                control >>= 1;
                continue;
            }
            if (decoder->firstByte < 0) {
                if (in == inEnd) {
                    goto stopped;
                }
                decoder->firstByte = *in++;
            }
            if (in == inEnd) {
                goto stopped;
            }
            unsigned position = static_cast<unsigned>(decoder->firstByte) | (*in & 0xF0u) << 4;
            size_t length = (*in & 0x0Fu) + kSzddMinMatch;
            ++in;
            decoder->firstByte = -1;
            control >>= 1;
            size_t produced = static_cast<size_t>(op - out);
            size_t distance = MatchDistance(start, produced, position);
            if (length > static_cast<size_t>(outEnd - op)) {
                size_t cut = static_cast<size_t>(outEnd - op);
                decoder->matchPosition = (position + cut) & kRingMask;
                decoder->matchLeft = static_cast<uint32_t>(length - cut);
                length = cut;
            }
            CopyMatch(ring, out, produced, position, distance, length);
            op += length;
        }
        if (control != 1 || op == outEnd || in == inEnd) {
            break;
        }

        // The fast loop: whole groups while both buffers have room for the
        // largest, plus kLiteralCopy bytes.
        while (static_cast<size_t>(inEnd - in) >= kGroupInMax + kLiteralCopy &&
               static_cast<size_t>(outEnd - op) >= kGroupOutRoom) {
            // Bit 8 stays clear and bit 9 is set, so a run of literal bits never
            // reaches past the group's eighth item, and what is left of the group
            // is 2 once its items are done. Each turn takes a run of literals
            // (often none) and the match after it, with no branch on each
            // item's kind.
            unsigned group = *in++ | 0x200u;
            for (;;) {
                unsigned run = static_cast<unsigned>(CountTrailingZeros(~group));
                memcpy(op, in, kLiteralCopy);
                op += run;
                in += run;
                group >>= run;
                if (group == 0x2u) {
                    break;
                }
                group >>= 1;
                unsigned position = in[0] | (in[1] & 0xF0u) << 4;
                size_t length = (in[1] & 0x0Fu) + kSzddMinMatch;
                in += 2;
                size_t produced = static_cast<size_t>(op - out);
                size_t distance = MatchDistance(start, produced, position);
                if (distance > produced) {
                    CopyFromRing(ring, out, produced, position, distance, length);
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
        if (op == outEnd || in == inEnd) {
            break;
        }
        control = *in++ | 0x100u;
    }

stopped:
    size_t produced = static_cast<size_t>(op - out);
    UpdateRing(decoder->ring, start, out, produced);
    decoder->write = static_cast<uint32_t>((start + produced) & kRingMask);
    decoder->control = control;
    decoder->left -= produced;
    *used = static_cast<size_t>(in - payload);
    return produced;
}

size_t SzddDecode(const unsigned char* payload, size_t payloadSize, unsigned char* out,
                  size_t outSize) {
    // One call over the whole payload and output: the decoder's ring is read
    // only for the initial blanks.
    SzddDecoder decoder;
    SzddDecoderStart(&decoder, outSize);
    size_t used = 0;
    return SzddDecoderRun(&decoder, payload, payloadSize, &used, out, outSize);
}
