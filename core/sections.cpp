/*
 * Finds a section by its exact table name, and lays the entry numbers out section by section, each
 * span starting where the one before stopped.
 */
#include "core/sections.h"

#include <cstring>

int SectionNamed(const char* name) {
    for (int id = 0; id < kSectionCount; ++id) {
        if (strcmp(kSections[id].name, name) == 0) {
            return id;
        }
    }
    return kSectionCount;
}

int WalkFileList(const int numFiles[kSectionCount], const bool folderKnown[kSectionCount],
                 SectionSpan spans[kSectionCount]) {
    int number = 1;
    for (int id = 0; id < kSectionCount; ++id) {
        const SectionInfo& section = kSections[id];
        SectionSpan& span = spans[id];
        int wanted = numFiles[id] < 0 ? 0 : numFiles[id];
        int left = kLastEntryNumber + 1 - number;
        span.numFiles = numFiles[id];
        span.first = number;
        // Clipped at kLastEntryNumber: with number 32760 and ten wanted, left is 8, so eight are
        // read and every later section gets count 0.
        span.count = wanted < left ? wanted : left;
        span.walked = section.base != kFolderNever && (section.alwaysWalked || folderKnown[id]);
        number += span.count;
    }
    return number;
}
