// The journal's line reader and the fingerprint's text form, on any bytes: no
// read outside the line, and a record that is read writes a line that reads
// back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/journal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JournalRecord record;
    if (ParseJournalLine(reinterpret_cast<const char*>(data), size, &record)) {
        char line[kJournalLineSize];
        size_t length = FormatJournalLine(record, line, sizeof line);
        JournalRecord again;
        if (length < 2 || !ParseJournalLine(line, length - 2, &again) ||
            again.kind != record.kind) {
            __builtin_trap();
        }
    }
    char text[64];
    size_t take = size < sizeof text - 1 ? size : sizeof text - 1;
    memcpy(text, data, take);
    text[take] = 0;
    Fingerprint fingerprint;
    ParseFingerprint(text, &fingerprint);
    return 0;
}
