/*
 * Streams a packed file through the expand service into the destination and fingerprints each
 * piece as it is written; the source is deleted only when every read and write succeeded.
 */
#include "package/expand_file.h"

#include <cstdlib>

#include "core/file_fingerprint.h"
#include "core/waiting_files.h"
#include "package/lz_expand.h"
#include "platform/platform.h"

namespace {

const int kBufferSize = 32000;

} // namespace

bool ExpandFile(FileWaits* waits, const char* source, const char* destination,
                Fingerprint* written) {
    unsigned char* buffer = static_cast<unsigned char*>(malloc(kBufferSize));
    if (!buffer) {
        return false;
    }
    bool expanded = false;
    // The destination is created before the source is opened, so a source the service cannot open
    // leaves it behind, empty.
    OsFile out = CreateWaiting(waits, destination);
    if (out != kOsNoFile) {
        int in = LzOpen(source);
        if (in > 0) {
            expanded = true;
            FingerprintState fingerprint;
            FingerprintStart(&fingerprint);
            int got;
            // LzRead gives 0 at the end and a negative code on failure; got keeps that last value
            // for the check after the loop.
            while ((got = LzRead(in, buffer, kBufferSize)) > 0) {
                uint32_t done = 0;
                // A write that reports success but writes fewer bytes than were read is a failure
                // too.
                if (!OsFileWrite(out, buffer, static_cast<uint32_t>(got), &done) ||
                    done != static_cast<uint32_t>(got)) {
                    expanded = false;
                    break;
                }
                if (written) {
                    FingerprintAdd(&fingerprint, buffer, static_cast<size_t>(got));
                }
            }
            if (got < 0) {
                expanded = false; // a read failed, or the data ended before the header's size
            }
            LzClose(in);
            // Ended on every path: the state holds the system's hash until then.
            Fingerprint made = FingerprintEnd(&fingerprint);
            if (expanded && written) {
                *written = made;
            }
        }
        OsFileClose(out);
    }
    // Every failure path leaves expanded false, so the source stays.
    if (expanded) {
        OsDeleteFile(source);
    }
    free(buffer);
    return expanded;
}
