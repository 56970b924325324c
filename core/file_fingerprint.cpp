/*
 * Builds fingerprints of bytes: FingerprintAdd feeds the size, the byte sum and the system's
 * SHA-256 together, between a Start and an End that must pair up, either over bytes in memory or
 * over a file read in 64 KiB pieces.
 */
#include "core/file_fingerprint.h"

#include <cstdlib>

#include "core/waiting_files.h"
#include "format/byte_sum.h"
#include "platform/platform.h"

namespace {

const uint32_t kReadPiece = 1u << 16;

} // namespace

void FingerprintStart(FingerprintState* state) {
    state->size = 0;
    state->sum = 0;
    OsSha256Start(&state->sha); // a failure shows at the end
}

void FingerprintAdd(FingerprintState* state, const unsigned char* bytes, size_t size) {
    state->size += size;
    state->sum = ByteSumAdd(state->sum, bytes, size);
    OsSha256Add(&state->sha, bytes, size);
}

Fingerprint FingerprintEnd(FingerprintState* state) {
    Fingerprint made = AbsentFingerprint();
    made.present = true;
    made.size = state->size;
    made.sum = state->sum;
    made.hashed = OsSha256End(&state->sha, made.digest);
    return made;
}

Fingerprint FingerprintOf(const unsigned char* bytes, size_t size) {
    FingerprintState state;
    FingerprintStart(&state);
    FingerprintAdd(&state, bytes, size);
    return FingerprintEnd(&state);
}

bool FingerprintFile(FileWaits* waits, const char* path, Fingerprint* fingerprint) {
    OsFile file = OpenReadWaiting(waits, path);
    if (file == kOsNoFile) {
        uint32_t error = OsLastError();
        *fingerprint = AbsentFingerprint();
        // Only a missing file or folder counts as success, with the absent fingerprint; any other
        // failure to open answers false.
        return error == kOsErrorFileNotFound || error == kOsErrorPathNotFound;
    }
    unsigned char* buffer = static_cast<unsigned char*>(malloc(kReadPiece));
    FingerprintState state;
    FingerprintStart(&state);
    // A failed allocation skips the reads but still reaches FingerprintEnd, so the started hash is
    // always ended.
    bool ok = buffer != nullptr;
    uint32_t got = 0;
    // Ends on a failed read, which leaves ok false, or on a read of zero bytes, the end of the
    // file.
    while (ok && (ok = OsFileRead(file, buffer, kReadPiece, &got)) && got > 0) {
        FingerprintAdd(&state, buffer, got);
    }
    free(buffer);
    OsFileClose(file);
    *fingerprint = FingerprintEnd(&state);
    return ok && fingerprint->hashed;
}
