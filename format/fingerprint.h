// The fingerprint of a file's bytes: its size, its byte sum and a 64-bit hash.
// The journal records one for each file before and after an entry changes it,
// so that a later run can tell which of the two a file holds. The byte sum alone
// cannot: a patch that swaps two bytes keeps it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/format.h"

struct Fingerprint {
    bool present; // false: no such file (the other fields are 0)
    uint64_t size;
    uint32_t sum;  // the byte sum (signed bytes into 32 bits)
    uint64_t hash; // see FingerprintAdd
};

// Taking a fingerprint piece by piece.
struct FingerprintState {
    uint64_t size;
    uint32_t sum;
    uint64_t lanes[4];
    unsigned char pending[32]; // bytes of a 32-byte block not yet complete
    size_t pendingSize;
};

void FingerprintStart(FingerprintState* state);
// The hash runs four 64-bit lanes over 32-byte blocks (multiply and shift on
// each little-endian word) and folds them with the size at the end: about as
// fast as reading the file from memory, and the same on every platform.
void FingerprintAdd(FingerprintState* state, const unsigned char* bytes, size_t size);
Fingerprint FingerprintEnd(const FingerprintState* state);

Fingerprint FingerprintOf(const unsigned char* bytes, size_t size);
Fingerprint AbsentFingerprint();
bool SameFingerprint(const Fingerprint& a, const Fingerprint& b);

// Text form, as the journal writes it: "absent", or "<size>:<sum, 8 hex>:<hash,
// 16 hex>". FormatFingerprint needs kFingerprintTextSize bytes.
const size_t kFingerprintTextSize = 48;
void FormatFingerprint(const Fingerprint& fingerprint, char* text);
// Parses the text form from the start of text; returns the characters used, 0
// when it is not one.
size_t ParseFingerprint(const char* text, Fingerprint* fingerprint);
