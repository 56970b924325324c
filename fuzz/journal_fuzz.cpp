// The journal's reader and the fingerprint's text form, on any bytes: no read
// outside the text, every byte belongs to one line, and a record that is read
// writes a line that reads back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/journal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    size_t offset = 0, previous = 0;
    JournalLine line;
    JournalRecord record;
    while (NextJournalLine(text, size, &offset, &line, &record)) {
        if (offset <= previous || offset > size || line.start != text + previous) {
            __builtin_trap();
        }
        previous = offset;
        if (line.intact) {
            char written[kJournalLineSize];
            size_t length = FormatJournalLine(record, written, sizeof written);
            JournalRecord again;
            if (length < 2 || !ParseJournalLine(written, length - 2, &again) ||
                again.kind != record.kind) {
                __builtin_trap();
            }
        }
    }
    if (previous != size) {
        __builtin_trap();
    }
    char fingerprint[64];
    size_t take = size < sizeof fingerprint - 1 ? size : sizeof fingerprint - 1;
    memcpy(fingerprint, data, take);
    fingerprint[take] = 0;
    Fingerprint parsed;
    ParseFingerprint(fingerprint, &parsed);
    return 0;
}
