/*
 * Helpers for journal tests. Of fingerprints the bytes of a string. Line formats a record into a
 * stack buffer of kJournalLineSize and keeps only the length FormatJournalLine returns.
 * InstallInSketra fills two section folders.
 */
#include "tests/support/journal_records.h"

#include <cstring>

#include "core/file_fingerprint.h"

Fingerprint Of(const std::string& bytes) {
    return FingerprintOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Line(const JournalRecord& record) {
    char line[kJournalLineSize];
    return std::string(line, FormatJournalLine(record, line, sizeof line));
}

void InstallInSketra(FolderSet* folders) {
    strcpy(folders->folders[kSectionCore], "C:\\Sketra");
    strcpy(folders->folders[kSectionTools], "C:\\Sketra\\Sketra Tools");
}
