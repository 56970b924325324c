/*
 * Computes the check hash, and compares, writes and reads fingerprints. The hash is built piece by
 * piece: CheckHashStart seeds the state, CheckHashAdd feeds each complete 32-byte block to the
 * four lanes and keeps any shorter tail in pending, and CheckHashEnd folds the size, the lanes and
 * the tail into one value without changing the state. ParseFingerprint reads back what
 * FormatFingerprint writes, and takes only digits in the widths the writer uses.
 */
#include "format/fingerprint.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/little_endian.h"

namespace {

const uint64_t kMultiplier = 0x9E3779B97F4A7C15ull; // 2^64 / golden ratio, odd
const uint64_t kLaneSeeds[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                                0x082EFA98EC4E6C89ull};

// Multiplying by an odd constant is one-to-one on 64-bit values and carries each bit upward; the
// shift brings the high bits back down so that the next multiply sees them.
inline uint64_t Mix(uint64_t lane, uint64_t word) {
    lane = (lane ^ word) * kMultiplier;
    return lane ^ (lane >> 29);
}

// Each 32-byte block gives each lane one little-endian word, at offsets 0, 8, 16 and 24; the
// caller supplies blocks * 32 readable bytes.
void AddBlocks(CheckHashState* state, const unsigned char* bytes, size_t blocks) {
    uint64_t a = state->lanes[0], b = state->lanes[1], c = state->lanes[2], d = state->lanes[3];
    for (size_t i = 0; i < blocks; ++i, bytes += 32) {
        a = Mix(a, LittleEndian64(bytes));
        b = Mix(b, LittleEndian64(bytes + 8));
        c = Mix(c, LittleEndian64(bytes + 16));
        d = Mix(d, LittleEndian64(bytes + 24));
    }
    state->lanes[0] = a, state->lanes[1] = b, state->lanes[2] = c, state->lanes[3] = d;
}

} // namespace

void CheckHashStart(CheckHashState* state) {
    memset(state, 0, sizeof *state);
    memcpy(state->lanes, kLaneSeeds, sizeof state->lanes);
}

// Example with 20 bytes pending: adding 5 bytes only fills pending to 25. Adding 50 bytes
// completes the block with 12 of them, hashes one more block from the input and leaves the last 6
// in pending.
void CheckHashAdd(CheckHashState* state, const unsigned char* bytes, size_t size) {
    state->size += size;
    if (state->pendingSize) {
        size_t take = 32 - state->pendingSize < size ? 32 - state->pendingSize : size;
        memcpy(state->pending + state->pendingSize, bytes, take);
        state->pendingSize += take;
        bytes += take;
        size -= take;
        if (state->pendingSize < 32) {
            return;
        }
        AddBlocks(state, state->pending, 1);
        state->pendingSize = 0;
    }
    // Pending is empty at this point, so whole blocks are hashed straight from the caller's bytes
    // and only the tail is copied.
    AddBlocks(state, bytes, size / 32);
    state->pendingSize = size % 32;
    memcpy(state->pending, bytes + size - state->pendingSize, state->pendingSize);
}

// The size goes in first and last, and each tail byte is mixed in as a word of its own.
uint64_t CheckHashEnd(const CheckHashState* state) {
    uint64_t hash = state->size * kMultiplier;
    for (uint64_t lane : state->lanes) {
        hash = Mix(hash, lane);
    }
    for (size_t i = 0; i < state->pendingSize; ++i) {
        hash = Mix(hash, state->pending[i]);
    }
    return Mix(hash, state->size);
}

uint64_t CheckHashOf(const unsigned char* bytes, size_t size) {
    CheckHashState state;
    CheckHashStart(&state);
    CheckHashAdd(&state, bytes, size);
    return CheckHashEnd(&state);
}

Fingerprint AbsentFingerprint() {
    Fingerprint absent;
    memset(&absent, 0, sizeof absent);
    return absent;
}

bool SameFingerprint(const Fingerprint& a, const Fingerprint& b) {
    if (!a.present || !b.present) {
        return a.present == b.present;
    }
    return a.hashed && b.hashed && a.size == b.size && a.sum == b.sum &&
           memcmp(a.digest, b.digest, kDigestSize) == 0;
}

void FormatFingerprint(const Fingerprint& fingerprint, char* text) {
    if (!fingerprint.present || !fingerprint.hashed) {
        snprintf(text, kFingerprintTextSize, fingerprint.present ? "unhashed" : "absent");
        return;
    }
    // Example: size 5 and sum 0x1f give "5:0000001f:" followed by 64 hex digits. The longest form,
    // 20 + 1 + 8 + 1 + 64 = 94 characters plus a terminator, fits in kFingerprintTextSize.
    int length = snprintf(text, kFingerprintTextSize, "%" PRIu64 ":%08" PRIx32 ":",
                          fingerprint.size, fingerprint.sum);
    static const char kDigits[] = "0123456789abcdef";
    char* p = text + length;
    for (unsigned char byte : fingerprint.digest) {
        *p++ = kDigits[byte >> 4];
        *p++ = kDigits[byte & 15];
    }
    *p = 0;
}

size_t ParseFingerprint(const char* text, Fingerprint* fingerprint) {
    if (strncmp(text, "absent", 6) == 0) {
        *fingerprint = AbsentFingerprint();
        return 6;
    }
    // Digits only, in the widths the writer uses: strtoull alone would take
    // signs and blanks. A journal of the 16-digit hash of old is no journal
    // here: its lines do not parse.
    const char* p = text;
    size_t digits = strspn(p, "0123456789");
    // The sum must be exactly 8 lowercase hex digits and the digest exactly 64. For example,
    // "5:0000001f:" followed by its digest returns 1 + 10 + 64 = 75.
    if (digits == 0 || digits > 20 || p[digits] != ':' ||
        strspn(p + digits + 1, "0123456789abcdef") != 8 || p[digits + 9] != ':' ||
        strspn(p + digits + 10, "0123456789abcdef") != 2 * kDigestSize) {
        return 0;
    }
    Fingerprint parsed = AbsentFingerprint();
    parsed.present = parsed.hashed = true;
    parsed.size = strtoull(p, nullptr, 10);
    parsed.sum = static_cast<uint32_t>(strtoul(p + digits + 1, nullptr, 16));
    const char* hex = p + digits + 10;
    for (size_t i = 0; i < kDigestSize; ++i) {
        char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        parsed.digest[i] = static_cast<unsigned char>(strtoul(pair, nullptr, 16));
    }
    *fingerprint = parsed;
    return digits + 10 + 2 * kDigestSize;
}
