// The one walk of the file list: the numbers each section's entries get, the
// cut at the last number, negative counts, and the sections not walked.
#include "core/sections.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// One section's span as a case wants it: the first number its entries get, how many they get, and
// whether the section is walked.
struct Expected {
    int first;
    int count;
    bool walked;
};

} // namespace

// Each case feeds per-section file counts and known folders to WalkFileList, then checks its
// return value and the spans of the sections the case names.
TEST(WalkFileList, NumbersEverySectionInOrderAndWalksOnlyThoseItCan) {
    struct Case {
        const char* what;
        std::map<int, int> numFiles;  // by section; the rest 0
        std::map<int, bool> known;    // folders known; the rest not
        // Sections left out of want are not checked for first, count or walked, but their numFiles
        // still is.
        std::map<int, Expected> want; // the spans checked
        // The number after the last one handed out. For counts of 3, 2, 4 and 1, numbers run from
        // 1 to 10, so after is 11. It stops at 32768, since no entry is numbered past 32767.
        int after;
    } cases[] = {
        {"nothing", {}, {}, {{kSectionCore, {1, 0, true}}, {kSectionWizards, {1, 0, false}}}, 1},
        {"numbers run across sections, walked or not",
         {{kSectionCore, 3}, {kSectionTools, 2}, {kSectionUser, 4}, {kSectionTemplate, 1}},
         {{kSectionTemplate, true}},
         {{kSectionCore, {1, 3, true}},
          {kSectionTools, {4, 2, true}},
          {kSectionUser, {6, 4, false}},
          {kSectionTemplate, {10, 1, true}},
          {kSectionHelp, {11, 0, false}}},
         11},
        {"a negative count is none",
         {{kSectionCore, -5}, {kSectionTools, 2}},
         {},
         {{kSectionCore, {1, 0, true}}, {kSectionTools, {1, 2, true}}},
         3},
        {"a section of no folder is never walked, and keeps its numbers",
         {{kSectionHelp, 2}, {kSectionFilters, 1}},
         {{kSectionHelp, true}, {kSectionFilters, true}},
         {{kSectionHelp, {1, 2, false}}, {kSectionFilters, {3, 1, true}}},
         4},
        {"one number short of the last",
         {{kSectionCore, 32766}, {kSectionTools, 5}, {kSectionUser, 1}},
         {{kSectionUser, true}},
         {{kSectionCore, {1, 32766, true}},
          {kSectionTools, {32767, 1, true}},
          {kSectionUser, {32768, 0, true}}},
         32768},
        {"the last number taken whole",
         {{kSectionCore, 32767}, {kSectionTemplate, 5}},
         {{kSectionTemplate, true}},
         {{kSectionCore, {1, 32767, true}}, {kSectionTemplate, {32768, 0, true}}},
         32768},
        {"past the last number",
         {{kSectionCore, 32768}},
         {},
         {{kSectionCore, {1, 32767, true}}, {kSectionTools, {32768, 0, true}}},
         32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero-initialised, so any section missing from the maps has no files and no known folder.
        int numFiles[kSectionCount] = {};
        bool known[kSectionCount] = {};
        for (const auto& [id, count] : c.numFiles) {
            numFiles[id] = count;
        }
        for (const auto& [id, isKnown] : c.known) {
            known[id] = isKnown;
        }
        SectionSpan spans[kSectionCount];
        EXPECT_EQ(WalkFileList(numFiles, known, spans), c.after);
        // A span keeps numFiles as given, even a negative count (-5) or one past the last number
        // (32768), while count is clamped.
        for (int id = 0; id < kSectionCount; ++id) {
            EXPECT_EQ(spans[id].numFiles, numFiles[id]) << kSections[id].name;
        }
        // In "one number short of the last", Core takes 1 to 32766 and Tools gets only 32767 of
        // its 5. User then starts at 32768 with count 0.
        for (const auto& [id, want] : c.want) {
            SCOPED_TRACE(kSections[id].name);
            EXPECT_EQ(spans[id].first, want.first);
            EXPECT_EQ(spans[id].count, want.count);
            EXPECT_EQ(spans[id].walked, want.walked);
        }
    }
}
