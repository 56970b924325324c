/*
 * Reads each section's "NumFiles" from the file list (0 when absent) and marks the sections whose
 * folder is set, then lays both out through WalkFileList. SectionEntryCount adds up the laid-out
 * counts of the sections whose bits are set.
 */
#include "apply/file_list_walk.h"

#include "apply/apply.h"
#include "platform/platform.h"

bool WalksSection(SectionsWalked walked, int id) {
    // Ids outside the section range are never walked, which also keeps the shift in range.
    return id >= 0 && id < kSectionCount && (walked & (1u << id)) != 0;
}

int ReadFileListWalk(const char* fileList, const FolderSet& folders,
                     SectionSpan spans[kSectionCount]) {
    int numFiles[kSectionCount];
    bool folderKnown[kSectionCount];
    for (int id = 0; id < kSectionCount; ++id) {
        numFiles[id] = OsProfileInt(kSections[id].name, "NumFiles", 0, fileList);
        folderKnown[id] = folders.folders[id][0] != 0;
    }
    return WalkFileList(numFiles, folderKnown, spans);
}

int SectionEntryCount(const char* fileList, SectionsWalked sections, const FolderSet* known) {
    static const FolderSet kNone = {};
    SectionSpan spans[kSectionCount];
    ReadFileListWalk(fileList, known ? *known : kNone, spans);
    int count = 0;
    for (int id = 0; id < kSectionCount; ++id) {
        if (WalksSection(sections, id) && (!known || spans[id].walked)) {
            count += spans[id].count;
        }
    }
    return count;
}
