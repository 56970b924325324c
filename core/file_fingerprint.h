// Taking fingerprints (format/fingerprint.h): the size, the byte sum and the
// system's SHA-256 of a file's bytes, piece by piece or of a file in the
// installation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/core.h"
#include "core/waiting_files.h"
#include "format/fingerprint.h"
#include "platform/platform.h"

struct FingerprintState {
    uint64_t size;
    uint32_t sum;
    OsSha256 sha;
};

// Start holds the system's hash until End, which must follow.
void FingerprintStart(FingerprintState* state);
void FingerprintAdd(FingerprintState* state, const unsigned char* bytes, size_t size);
// Not hashed (format/fingerprint.h) when the system could not hash.
Fingerprint FingerprintEnd(FingerprintState* state);
Fingerprint FingerprintOf(const unsigned char* bytes, size_t size);

// The fingerprint of the file at path; an absent file (or folder) gives an
// absent fingerprint. False when the file exists but cannot be read or hashed
// (a brief lock is waited out first, from the run's waits: core/waiting_files.h).
bool FingerprintFile(FileWaits* waits, const char* path, Fingerprint* fingerprint);
