/*
 * Checks, before the first change, whether other programs hold files this run would change.
 * ListTargets walks the sections of the shared state's file list and keeps the target of each
 * action entry that exists now. NoProgramHoldsTheFiles hands those paths to the system's holder
 * query and asks again each time the user answers Yes; any other end sets the "files in use"
 * outcome.
 */
#include "control/file_holders.h"

#include <cstdlib>
#include <cstring>

#include "apply/file_list_walk.h"
#include "control/run_log.h"
#include "control/run_outcome.h"
#include "control/update_state.h"
#include "core/messages.h"
#include "core/paths.h"
#include "package/file_list.h"
#include "platform/platform.h"

namespace {

// The files this run would change that are there now: the target of each
// entry of the sections it walks.
struct TargetList {
    // One slot of kPathSize per entry of every section; pointers[0..count) point into it, only at
    // the targets kept.
    char (*paths)[kPathSize];
    const char** pointers;
    int count;
};

// Sizes both arrays by the entries of all sections, walked or not, so count can never pass them:
// spans of 3 and 5 entries give 8 slots. False only when an allocation fails.
bool ListTargets(TargetList* list) {
    SectionSpan spans[kSectionCount];
    ReadFileListWalk(g_state.fileListPath, g_state.folders, spans);
    int most = 0;
    for (int id = 0; id < kSectionCount; ++id) {
        most += spans[id].count;
    }
    list->count = 0;
    // At least one slot, so an update with no entries still gets both blocks, with count 0.
    list->paths = static_cast<char(*)[kPathSize]>(calloc(most ? most : 1, kPathSize));
    list->pointers = static_cast<const char**>(calloc(most ? most : 1, sizeof(const char*)));
    if (!list->paths || !list->pointers) {
        return false;
    }
    const WorkFiles work = {g_state.workFolder, g_state.fileListPath};
    for (int id = 0; id < kSectionCount; ++id) {
        const SectionSpan& span = spans[id];
        if (!span.walked || !WalksSection(g_state.plan.walked, id)) {
            continue;
        }
        for (int number = span.first; number < span.first + span.count; ++number) {
            char destination[kFileListNameSize], packed[kPathSize];
            int flag =
                ReadEntry(work, kSections[id].name, number, destination, packed, sizeof packed);
            // A rejected entry leaves count as it is, so the next entry reuses its slot.
            char* target = list->paths[list->count];
            if (IsAction(flag) &&
                JoinPath(target, kPathSize, g_state.folders.folders[id], "\\", destination) &&
                OsGetAttributes(target) != kOsNoAttributes) {
                list->pointers[list->count++] = target;
            }
        }
    }
    return true;
}

} // namespace

bool NoProgramHoldsTheFiles() {
    TargetList list = {};
    bool noneHeld = true;
    if (ListTargets(&list)) {
        char programs[1024];
        // A result of 0 or less ends the loop with noneHeld still true.
        while (OsFileHolders(list.pointers, list.count, programs, sizeof programs) > 0) {
            RunLog("Files of this update are in use by: %s", programs);
            // An unattended run never asks; No or any other answer ends the check.
            bool again = !g_state.plan.unattended &&
                         AskNameQuestion(kStringFilesInUse, programs) == kOsAnswerYes;
            if (!again) {
                SetRunOutcome(kOutcomeFilesInUse);
                RunLog("Nothing was changed: the files are in use");
                noneHeld = false;
                break;
            }
        }
    }
    free(list.paths);
    free(list.pointers);
    return noneHeld;
}
