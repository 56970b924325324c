#include "package/made_build.h"

#include <cstdio>
#include <cstring>

#include "core/file_names.h"
#include "core/names.h"
#include "core/resource_ids.h"
#include "core/sections.h"
#include "format/byte_sum.h"
#include "format/little_endian.h"
#include "format/packed_store.h"
#include "format/patch_format.h"
#include "format/profile_text.h"
#include "format/szdd.h"
#include "package/file_list.h"

namespace {

// A resource's bytes, held while the reading goes on.
struct HeldResource {
    OsLoadedResource loaded;
    const char* bytes;
    size_t size;
};

bool HoldResource(OsModule module, int id, HeldResource* held) {
    OsResource resource = OsFindDataResource(module, id);
    held->loaded = resource ? OsLoadResource(module, resource) : 0;
    held->bytes = held->loaded ? static_cast<const char*>(OsLockResource(held->loaded)) : nullptr;
    if (!held->bytes) {
        if (held->loaded) {
            OsFreeResource(held->loaded);
        }
        return false;
    }
    held->size = OsSizeofResource(module, resource);
    return true;
}

bool ReadKey(const HeldResource& list, const char* section, const char* key, char* value,
             size_t size) {
    return ProfileFindValueIn(list.bytes, list.size, section, key, value, size);
}

int ReadInt(const HeldResource& list, const char* section, const char* key) {
    char value[32];
    return ReadKey(list, section, key, value, sizeof value) ? ProfileParseInt(value, strlen(value))
                                                            : 0;
}

// Entry n of the main executable's section when it names the executable, as
// the updater reads it: its flag, and its packed file's name. kActionNone
// when it does not.
int EntryOfMainExecutable(const HeldResource& list, int n, char* packedName, size_t size) {
    const char* section = kSections[kSectionCore].name;
    char key[32], destination[kFileListNameSize];
    snprintf(key, sizeof key, "File%dFlag", n);
    int flag = ReadInt(list, section, key);
    snprintf(key, sizeof key, "File%dDest", n);
    if (!IsAction(flag) || !ReadKey(list, section, key, destination, sizeof destination) ||
        !SameFileName(destination, kMainExecutableName)) {
        return kActionNone;
    }
    snprintf(key, sizeof key, "File%dCAB", n);
    if (flag != kActionDelete && !ReadKey(list, section, key, packedName, size)) {
        return kActionNone;
    }
    return flag;
}

// The entries whose "File<N>Dest" line names the main executable, found in
// one pass over the section (a file list of thousands of entries is not read
// again for each): a line the updater never reads (a later one of the same
// key) may be among them, so each is read again as the updater does.
const int kMostCandidates = 64;
struct Candidates {
    int first, last; // the section's entry numbers
    int numbers[kMostCandidates];
    int count;
    bool overflow;
};

bool TakeCandidate(const char* key, size_t keyLength, const char* value, size_t valueLength,
                   void* context) {
    Candidates& found = *static_cast<Candidates*>(context);
    const char kPrefix[] = "file", kSuffix[] = "dest";
    if (!value || keyLength < 9 || valueLength >= kFileListNameSize) {
        return true;
    }
    for (size_t i = 0; i < 4; ++i) {
        if ((key[i] | 0x20) != kPrefix[i] || (key[keyLength - 4 + i] | 0x20) != kSuffix[i]) {
            return true;
        }
    }
    long number = 0;
    for (size_t i = 4; i < keyLength - 4; ++i) {
        if (key[i] < '0' || key[i] > '9' || (i == 4 && key[i] == '0') || number > 100000) {
            return true;
        }
        number = number * 10 + (key[i] - '0');
    }
    char destination[kFileListNameSize];
    memcpy(destination, value, valueLength);
    destination[valueLength] = 0;
    if (number >= found.first && number <= found.last &&
        SameFileName(destination, kMainExecutableName)) {
        if (found.count == kMostCandidates) {
            found.overflow = true;
            return false;
        }
        found.numbers[found.count++] = static_cast<int>(number);
    }
    return true;
}

// The last entry of the main executable's section that names it: its flag, and
// its packed file's name. kActionNone when there is none.
int LastMainExecutableEntry(const HeldResource& list, char* packedName, size_t size) {
    const char* section = kSections[kSectionCore].name;
    int numFiles[kSectionCount] = {};
    numFiles[kSectionCore] = ReadInt(list, section, "NumFiles");
    bool folderKnown[kSectionCount] = {};
    SectionSpan spans[kSectionCount];
    WalkFileList(numFiles, folderKnown, spans);
    const SectionSpan& core = spans[kSectionCore];
    Candidates found = {core.first, core.first + core.count - 1, {}, 0, false};
    ProfileVisitSection(list.bytes, list.size, section, TakeCandidate, &found);
    if (found.overflow) {
        // More lines naming it than any update writes: every entry, as the
        // updater reads them.
        for (int n = found.last; n >= found.first; --n) {
            if (int flag = EntryOfMainExecutable(list, n, packedName, size)) {
                return flag;
            }
        }
        return kActionNone;
    }
    int best = kActionNone;
    int bestNumber = 0;
    for (int i = 0; i < found.count; ++i) {
        char name[kFileListNameSize];
        int n = found.numbers[i];
        if (n <= bestNumber) {
            continue;
        }
        if (int flag = EntryOfMainExecutable(list, n, name, sizeof name)) {
            best = flag;
            bestNumber = n;
            snprintf(packedName, size, "%s", name);
        }
    }
    return best;
}

bool FindPackedRecord(const HeldResource& store, const char* packedName, StoreRecord* found) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(store.bytes);
    size_t offset = 0;
    StoreRecord record;
    for (size_t index = 0; NextStoreRecord(bytes, store.size, &offset, &record) == kStoreRecord;
         ++index) {
        char name[32];
        if (PackedFileName(index, name, sizeof name) && SameFileName(name, packedName)) {
            *found = record;
            return true;
        }
    }
    return false;
}

// What expanding a packed file gives, as the expand service gives it: its
// byte sum, and its last four bytes (a patch's trailer).
struct ExpandedSummary {
    uint64_t size;
    uint32_t byteSum;
    unsigned char last[kPatchTrailerSize];
};

void SummarizePiece(ExpandedSummary* summary, const unsigned char* bytes, size_t size) {
    summary->byteSum = ByteSumAdd(summary->byteSum, bytes, size);
    for (size_t i = size > kPatchTrailerSize ? size - kPatchTrailerSize : 0; i < size; ++i) {
        memmove(summary->last, summary->last + 1, kPatchTrailerSize - 1);
        summary->last[kPatchTrailerSize - 1] = bytes[i];
    }
    summary->size += size;
}

// A packed file that does not decode whole says nothing.
bool SummarizeExpanded(const StoreRecord& record, ExpandedSummary* summary) {
    *summary = ExpandedSummary{};
    SzddHeader header;
    if (!SzddDecodesAsPacked(record.data, record.size, &header)) {
        SummarizePiece(summary, record.data, record.size); // stored as it is
        return true;
    }
    const unsigned char* payload = record.data + kSzddHeaderSize;
    size_t payloadSize = record.size - kSzddHeaderSize;
    if (header.expandedSize > SzddMaxExpandedSize(payloadSize)) {
        return false;
    }
    static SzddDecoder decoder;
    static unsigned char piece[64 * 1024];
    SzddDecoderStart(&decoder, header.expandedSize);
    while (SzddDecoderLeft(&decoder) > 0) {
        size_t used = 0;
        size_t given = SzddDecoderRun(&decoder, payload, payloadSize, &used, piece, sizeof piece);
        payload += used;
        payloadSize -= used;
        if (given == 0) {
            return false; // the payload ended first
        }
        SummarizePiece(summary, piece, given);
    }
    return true;
}

} // namespace

bool MadeMainExecutableSum(OsModule module, uint32_t* sum) {
    HeldResource list, store;
    if (!HoldResource(module, kFileListResource, &list)) {
        return false;
    }
    char packedName[kFileListNameSize];
    int flag = LastMainExecutableEntry(list, packedName, sizeof packedName);
    OsFreeResource(list.loaded);
    if (flag == kActionNone || flag == kActionDelete ||
        !HoldResource(module, kPackedStoreResource, &store)) {
        return false;
    }
    StoreRecord record;
    ExpandedSummary expanded;
    bool summed = FindPackedRecord(store, packedName, &record) &&
                  SummarizeExpanded(record, &expanded) &&
                  (flag != kActionPatch || expanded.size >= kPatchTrailerSize);
    OsFreeResource(store.loaded);
    uint32_t trailer = 0;
    if (summed && flag == kActionPatch) {
        summed = ReadLittleEndian32(expanded.last, sizeof expanded.last, 0, &trailer);
    }
    if (summed) {
        *sum = flag == kActionPatch ? trailer : expanded.byteSum;
    }
    return summed;
}
