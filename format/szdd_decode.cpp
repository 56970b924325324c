// The SZDD reader. A call decodes straight into the caller's buffer and reads
// the bytes it wrote there as the ring; only a match reaching further back, to
// the bytes of earlier calls or the initial blanks, reads the decoder's
// history (the last 4096 bytes before the call, oldest first, in the struct's
// ring), which is brought up to date when the call ends. At a call's output
// offset o the write position is (start + o) & 4095, so a match at ring
// position p reads the byte d = (start + o - p) & 4095 back (d = 0 is the write
// position itself, the byte 4096 back). The history kept in order, not as a
// circle, lets such a match be one move: in pieces of 32000 bytes, as the
// expand service decodes, an eighth of the output is within 4096 bytes of its
// call's start.
#include "format/szdd.h"

#include <array>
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
// How far past the write position the fast loop asks for output lines (a hint:
// nothing is read or written there). 256 to 2048 measured within the noise.
const size_t kPrefetchAhead = 1024;

// Where a group's items lie, for each control byte: the fast loop takes a
// group's matches in turn, each after the run of literals before it, reading
// every item at an offset known from the control byte alone. Nothing on the
// input side then waits for the item before it, and no branch asks an item's
// kind.
struct GroupLayout {
    uint8_t matches;     // the group's matches
    uint8_t size;        // the bytes of its items, after the control byte
    uint8_t tail;        // the literals after its last match
    uint8_t literals[8]; // the literals just before match k
    uint8_t at[8];       // match k's first byte, from the group's first item
};

constexpr std::array<GroupLayout, 256> MakeGroupLayouts() {
    std::array<GroupLayout, 256> layouts{};
    for (unsigned control = 0; control < 256; ++control) {
        GroupLayout& layout = layouts[control];
        unsigned at = 0, run = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (control >> bit & 1) {
                ++at;
                ++run;
                continue;
            }
            layout.literals[layout.matches] = static_cast<uint8_t>(run);
            layout.at[layout.matches] = static_cast<uint8_t>(at);
            ++layout.matches;
            at += 2;
            run = 0;
        }
        layout.size = static_cast<uint8_t>(at);
        layout.tail = static_cast<uint8_t>(run);
    }
    return layouts;
}

constexpr std::array<GroupLayout, 256> kGroupLayouts = MakeGroupLayouts();
static_assert(kGroupLayouts[0].size == 16 && kGroupLayouts[0xFF].tail == 8 &&
                  kGroupLayouts[0xA5].at[3] == 9,
              "group layouts");

const unsigned char kMagic[kSzddMagicSize] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

// How far back a match at ring position reads, with produced bytes out in this
// call from the write position start: 1..4096, where 4096 is the write position
// itself.
inline size_t MatchDistance(uint32_t start, size_t produced, unsigned position) {
    return ((start - 1 + produced - position) & kRingMask) + 1;
}

// Copies a match that starts before this call's output, in the history, one
// byte at a time: the bytes from the history, then those it has itself written.
inline void CopyFromRing(const unsigned char* history, unsigned char* out, size_t produced,
                         size_t distance, size_t length) {
    assert(distance > produced && distance <= kRingSize);
    size_t fromRing = distance - produced;
    const unsigned char* from = history + kRingSize - fromRing;
    unsigned char* op = out + produced;
    for (size_t k = 0; k < length; ++k) {
        op[k] = k < fromRing ? from[k] : out[produced + k - distance];
    }
}

// Copies length bytes of a match distance back.
inline void CopyMatch(const unsigned char* history, unsigned char* out, size_t produced,
                      size_t distance, size_t length) {
    if (distance > produced) {
        CopyFromRing(history, out, produced, distance, length);
        return;
    }
    unsigned char* op = out + produced;
    const unsigned char* from = op - distance;
    for (size_t k = 0; k < length; ++k) {
        op[k] = from[k];
    }
}

// A match's kMatchCopy bytes from distance (1..4096) back, in the fast loop:
// however long the match, the bytes past it are overwritten by the items after
// it. Each 8-byte piece reads only bytes already final: 8 or more back. A
// match nearer than 8 bytes first writes its first 8 bytes a piece of 4 at a
// time, after which the same pattern goes on from a source 8 or more back
// (distance 1 to 7 repeat with periods that divide the new distance).
inline void CopyNear(unsigned char* op, size_t distance) {
    static const uint8_t kForward[8] = {0, 1, 2, 1, 0, 4, 4, 4};
    static const int8_t kBack[8] = {0, 0, 0, -1, -4, 1, 2, 3};
    const unsigned char* from = op - distance;
    if (distance < 8) {
        op[0] = from[0];
        op[1] = from[1];
        op[2] = from[2];
        op[3] = from[3];
        from += kForward[distance];
        memcpy(op + 4, from, 4);
        from -= kBack[distance];
    } else {
        memcpy(op, from, 8);
        from += 8;
    }
    memcpy(op + 8, from, 8);
    memcpy(op + 16, from + 8, 2);
}
static_assert(kMatchCopy == 18, "CopyNear writes 8 + 8 + 2 bytes");

// The fast loop: whole groups while both buffers have room for the largest,
// plus kLiteralCopy bytes. nearStart: the output may be within 4096 bytes of
// out, so a match may reach the ring; the loop then stops once it is not, and
// the loop without that check goes on.
template <bool nearStart>
void DecodeGroups(const unsigned char* ring, uint32_t start, unsigned char* out,
                  const unsigned char** inAt, const unsigned char* inEnd, unsigned char** opAt,
                  const unsigned char* outEnd) {
    const unsigned char* in = *inAt;
    unsigned char* op = *opAt;
    while (static_cast<size_t>(inEnd - in) >= kGroupInMax + kLiteralCopy &&
           static_cast<size_t>(outEnd - op) >= kGroupOutRoom &&
           (!nearStart || static_cast<size_t>(op - out) < kRingSize)) {
        const GroupLayout& group = kGroupLayouts[*in];
        const unsigned char* items = in + 1;
        // The output a whole decode writes is far larger than the caches:
        // asking for its lines ahead measured 5 to 8 % faster (a group gives
        // up to 144 bytes, so two lines a group).
        __builtin_prefetch(op + kPrefetchAhead, 1);
        __builtin_prefetch(op + kPrefetchAhead + 64, 1);
        for (unsigned k = 0; k < group.matches; ++k) {
            unsigned at = group.at[k];
            unsigned literals = group.literals[k];
            memcpy(op, items + at - literals, kLiteralCopy);
            op += literals;
            unsigned position = items[at] | (items[at + 1] & 0xF0u) << 4;
            size_t length = (items[at + 1] & 0x0Fu) + kSzddMinMatch;
            size_t produced = static_cast<size_t>(op - out);
            size_t distance = MatchDistance(start, produced, position);
            if (nearStart && distance > produced) {
                if (distance - produced >= kMatchCopy) {
                    // All in the history: one move.
                    memcpy(op, ring + kRingSize - (distance - produced), kMatchCopy);
                } else {
                    CopyFromRing(ring, out, produced, distance, length);
                }
            } else {
                CopyNear(op, distance);
            }
            op += length;
        }
        memcpy(op, items + group.size - group.tail, kLiteralCopy);
        op += group.tail;
        in = items + group.size;
    }
    *inAt = in;
    *opAt = op;
}

// Makes history the last 4096 bytes of what it held followed by
// out[0, produced).
void UpdateHistory(unsigned char* history, const unsigned char* out, size_t produced) {
    if (produced == 0) {
        return; // out may be null
    }
    if (produced >= kRingSize) {
        memcpy(history, out + produced - kRingSize, kRingSize);
        return;
    }
    memmove(history, history + produced, kRingSize - produced);
    memcpy(history + kRingSize - produced, out, produced);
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

bool SzddDecodesAsPacked(const unsigned char* data, size_t size, SzddHeader* header) {
    return SzddParseHeader(data, size, header) && header->mode == kSzddModeA;
}

bool SzddHasMagic(const unsigned char* data, size_t size) {
    return size >= kSzddMagicSize && memcmp(data, kMagic, kSzddMagicSize) == 0;
}

bool SzddNoSmaller(const unsigned char* first, uint64_t size, uint64_t packedSize) {
    return packedSize >= size &&
           !SzddHasMagic(first, static_cast<size_t>(size < kSzddMagicSize ? size : kSzddMagicSize));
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
        CopyMatch(ring, out, 0, MatchDistance(start, 0, position), length);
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
            CopyMatch(ring, out, produced, distance, length);
            op += length;
        }
        if (control != 1 || op == outEnd || in == inEnd) {
            break;
        }

        if (static_cast<size_t>(op - out) < kRingSize) {
            DecodeGroups<true>(ring, start, out, &in, inEnd, &op, outEnd);
        }
        DecodeGroups<false>(ring, start, out, &in, inEnd, &op, outEnd);
        if (op == outEnd || in == inEnd) {
            break;
        }
        control = *in++ | 0x100u;
    }

stopped:
    size_t produced = static_cast<size_t>(op - out);
    UpdateHistory(decoder->ring, out, produced);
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
