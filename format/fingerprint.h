// The fingerprint of a file's bytes: its size, its byte sum and its SHA-256
// digest. The journal records one for each file before and after an entry
// changes it, so that a later run can tell which of the two a file holds, and
// the start-up check accepts a main executable an unfinished update left by
// it. The byte sum alone cannot tell (a patch that swaps two bytes keeps it),
// and no one can make a second file of the same digest. The digest is the
// system's (core/file_fingerprint.h takes fingerprints); this is the value and
// its text form.
//
// The check hash below is no fingerprint: 64 bits anyone can compute and
// collide, for checks that only tell a line cut short or a record of another
// name, never a file's content.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/format.h"

const size_t kDigestSize = 32;

struct Fingerprint {
    bool present; // false: no such file (the other fields are 0)
    // false: the system could not hash it; such a fingerprint is like no
    // other, not even itself, and has no text form
    bool hashed;
    uint64_t size;
    uint32_t sum; // the byte sum (signed bytes into 32 bits)
    unsigned char digest[kDigestSize];
};

Fingerprint AbsentFingerprint();
bool SameFingerprint(const Fingerprint& a, const Fingerprint& b);

// Text form, as the journal writes it: "absent", or "<size>:<sum, 8 hex>:<SHA-256,
// 64 hex>". FormatFingerprint needs kFingerprintTextSize bytes and writes
// "unhashed" for a fingerprint the system could not hash, which parses as none.
const size_t kFingerprintTextSize = 100;
void FormatFingerprint(const Fingerprint& fingerprint, char* text);
// Parses the text form from the start of text; returns the characters used, 0
// when it is not one.
size_t ParseFingerprint(const char* text, Fingerprint* fingerprint);

// The check hash, piece by piece: four 64-bit lanes over 32-byte blocks
// (multiply and shift on each little-endian word), folded with the size at the
// end; the same on every platform.
struct CheckHashState {
    uint64_t size;
    uint64_t lanes[4];
    unsigned char pending[32]; // bytes of a 32-byte block not yet complete
    size_t pendingSize;
};
void CheckHashStart(CheckHashState* state);
void CheckHashAdd(CheckHashState* state, const unsigned char* bytes, size_t size);
uint64_t CheckHashEnd(const CheckHashState* state);
uint64_t CheckHashOf(const unsigned char* bytes, size_t size);
