#include "apply/file_list_walk.h"

#include "apply/apply.h"
#include "platform/platform.h"

bool WalksSection(SectionsWalked walked, int id) {
    return walked == kWalkAll || IsUsersSection(id) == (walked == kWalkUsers);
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

int UsersEntryCount(const char* fileList, const FolderSet* known) {
    static const FolderSet kNone = {};
    SectionSpan spans[kSectionCount];
    ReadFileListWalk(fileList, known ? *known : kNone, spans);
    int count = 0;
    for (int id = 0; id < kSectionCount; ++id) {
        if (IsUsersSection(id) && (!known || spans[id].walked)) {
            count += spans[id].count;
        }
    }
    return count;
}
