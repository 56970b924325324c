#include "core/file_fingerprint.h"

#include <cstdlib>

#include "core/waiting_files.h"
#include "platform/platform.h"

namespace {

const uint32_t kReadPiece = 1u << 16;

} // namespace

bool FingerprintFile(const char* path, Fingerprint* fingerprint) {
    OsFile file = OpenReadWaiting(path);
    if (file == kOsNoFile) {
        uint32_t error = OsLastError();
        *fingerprint = AbsentFingerprint();
        return error == kOsErrorFileNotFound || error == kOsErrorPathNotFound;
    }
    unsigned char* buffer = static_cast<unsigned char*>(malloc(kReadPiece));
    FingerprintState state;
    FingerprintStart(&state);
    bool ok = buffer != nullptr;
    uint32_t got = 0;
    while (ok && (ok = OsFileRead(file, buffer, kReadPiece, &got)) && got > 0) {
        FingerprintAdd(&state, buffer, got);
    }
    free(buffer);
    OsFileClose(file);
    *fingerprint = FingerprintEnd(&state);
    return ok;
}
