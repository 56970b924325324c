// One table of an entry's facts, run three ways: through the rule itself,
// through the updater on a small installation, and through skpack verify on
// the same installation. The three must agree: verify is the updater's
// simulator, and both take the rule's step.
#include "apply/entry_rule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apply/apply_sections.h"
#include "apply/journal.h"
#include "format/journal_text.h"
#include "package/file_list.h"
#include "tests/support/journal_records.h"
#include "tests/support/patch_bytes.h"
#include "tests/support/sketra_run.h"

namespace {

const uint64_t kThisUpdate = 0x5151;

// Where the entry's file is.
enum Place {
    kInCore,           // Core: a.dll
    kInSub,            // Core: Sub\a.dll, Sub there
    kInMissingSub,     // Core: Sub\a.dll, no Sub
    kInMissingSection, // Extras: a.dll, no Extras folder
};

enum PackedKind {
    kNoPacked,    // no packed-file key
    kPackedFile,  // a replace's "new", or the patch kToA
    kPackedBadSum // a patch that runs on any file, to bytes not of its trailer's sum
};

// Every patch row's patch makes "0123456789" from a 13-byte file whose bytes 3
// to 12 it copies: it runs on no shorter file.
const std::string kMade = "0123456789";
const std::string kToA = PatchFile(Block(3, 10, "", 13), kMade);
const std::string kBadSum = PatchFile(ShortRun(0, 'X'), "Y");

const std::string kAbsent = "<absent>";
const std::string kSizeRightSumWrong = "0123456788";
const std::string kSumRightSizeWrong = std::string("0123456789\0", 11);

struct Row {
    const char* what;
    int flag;
    Place place;
    std::string installed; // the target's bytes, or kAbsent
    PackedKind packed;
    // The journal's claim on the file (null: none): entry 1's, or with
    // laterClaim entry 2's, an entry of the same file after it.
    const char* claimBefore;
    const char* claimAfter;
    bool laterClaim;
    bool ran, sums; // a patch: it runs on the file; its result's sum is its trailer's
    EntryStep step;
    EntryFailure failure;
    std::string after; // the target once the updater has run, or kAbsent
};

const Row kRows[] = {
    // flag, place, installed, packed, claim, ran, sums, step, failure, after
    {"a replace", kActionReplace, kInCore, "old", kPackedFile, nullptr, nullptr, false, false,
     false, kStepReplace, kFailureNone, "new"},
    {"a replace without its packed file", kActionReplace, kInCore, "old", kNoPacked, nullptr,
     nullptr, false, false, false, kStepFail, kFailurePackedFile, "old"},
    {"a replace into a folder of its name that is missing: made", kActionReplace, kInMissingSub,
     kAbsent, kPackedFile, nullptr, nullptr, false, false, false, kStepReplace, kFailureNone,
     "new"},
    {"a replace into a section folder that is missing", kActionReplace, kInMissingSection, kAbsent,
     kPackedFile, nullptr, nullptr, false, false, false, kStepFail, kFailureFolderMissing, kAbsent},
    {"a delete", kActionDelete, kInSub, "old", kNoPacked, nullptr, nullptr, false, false, false,
     kStepDelete, kFailureNone, kAbsent},
    {"a delete in a folder of its name that is missing", kActionDelete, kInMissingSub, kAbsent,
     kNoPacked, nullptr, nullptr, false, false, false, kStepDelete, kFailureNone, kAbsent},
    {"a delete in a section folder that is missing", kActionDelete, kInMissingSection, kAbsent,
     kNoPacked, nullptr, nullptr, false, false, false, kStepDelete, kFailureNone, kAbsent},
    {"a patch that fits", kActionPatch, kInCore, "XYZ0123456789", kPackedFile, nullptr, nullptr,
     false, true, true, kStepPatch, kFailureNone, "0123456789"},
    {"a patch whose result is there", kActionPatch, kInCore, "0123456789", kPackedFile, nullptr,
     nullptr, false, false, false, kStepAlreadyThere, kFailureNone, "0123456789"},
    {"a patch's result, size right and sum wrong", kActionPatch, kInCore, kSizeRightSumWrong,
     kPackedFile, nullptr, nullptr, false, false, false, kStepFail, kFailurePatchMisfit,
     kSizeRightSumWrong},
    {"a patch's result, sum right and size wrong", kActionPatch, kInSub, kSumRightSizeWrong,
     kPackedFile, nullptr, nullptr, false, false, false, kStepFail, kFailurePatchMisfit,
     kSumRightSizeWrong},
    {"a patch whose result's sum is not its trailer's", kActionPatch, kInCore, "0123456789",
     kPackedBadSum, nullptr, nullptr, false, true, false, kStepFail, kFailureChecksum,
     "0123456789"},
    {"a patch of a file that is missing", kActionPatch, kInCore, kAbsent, kPackedFile, nullptr,
     nullptr, false, false, false, kStepFail, kFailureTargetMissing, kAbsent},
    {"a patch in a folder of its name that is missing", kActionPatch, kInMissingSub, kAbsent,
     kPackedFile, nullptr, nullptr, false, false, false, kStepFail, kFailureFolderMissing, kAbsent},
    {"a patch without its packed file", kActionPatch, kInCore, "XYZ0123456789", kNoPacked, nullptr,
     nullptr, false, false, false, kStepFail, kFailurePackedFile, "XYZ0123456789"},
    {"a claim whose before the file holds", kActionReplace, kInCore, "old", kPackedFile, "old",
     "new", false, false, false, kStepReplace, kFailureNone, "new"},
    {"a claim whose after the file holds", kActionReplace, kInCore, "new", kPackedFile, "old",
     "new", false, false, false, kStepDone, kFailureNone, "new"},
    {"a claim the file holds neither side of", kActionReplace, kInCore, "other", kPackedFile, "old",
     "new", false, false, false, kStepFail, kFailureChanged, "other"},
    {"a later entry's claim the file holds", kActionReplace, kInCore, "final", kPackedFile, "mid",
     "final", true, false, false, kStepPassed, kFailureNone, "final"},
};

// What the rule makes of a row's facts: RuleEntry, then for a patch
// RulePatchRun.
EntryRuling RuleOf(const Row& row) {
    Fingerprint target = row.installed == kAbsent ? AbsentFingerprint() : Of(row.installed);
    EntryFacts facts = {};
    facts.flag = row.flag;
    facts.packedThere = row.packed != kNoPacked;
    facts.folders = row.place == kInMissingSub       ? kFolderOfNameMissing
                    : row.place == kInMissingSection ? kSectionFolderMissing
                                                     : kFoldersThere;
    if (row.claimBefore) {
        ClaimFacts& claims = facts.claims;
        claims.claimed = !row.laterClaim;
        claims.laterClaimed = row.laterClaim;
        claims.before = Of(row.claimBefore);
        claims.after = Of(row.claimAfter);
        claims.targetRead = true;
        claims.target = target;
        claims.laterClaimHolds = row.laterClaim && (SameFingerprint(target, claims.before) ||
                                                    SameFingerprint(target, claims.after));
    }
    EntryRuling ruling = RuleEntry(facts);
    if (ruling.step != kStepPatch) {
        return ruling;
    }
    PatchRunFacts run = {};
    run.folders = facts.folders;
    run.targetRead = true;
    run.target = target;
    run.ran = row.ran;
    run.sumMatches = row.sums;
    run.resultRead = true;
    // kBadSum makes one byte, "X", and its trailer carries the sum of "Y".
    run.newSize = row.packed == kPackedBadSum ? 1 : kMade.size();
    run.trailerSum = Of(row.packed == kPackedBadSum ? "Y" : kMade).sum;
    return RulePatchRun(run);
}

// What the updater says of a failed entry, and verify's words for every
// reason: their own texts, written out. The updater's log line for a reason
// the rule gives before it acts; else the system's error of the operation that
// failed. No entry shows a box of its own: the run's end names the first
// failed file and why.
struct UpdaterSays {
    const char* why;
    bool systemError;
};

UpdaterSays UpdaterOn(const Row& row) {
    switch (row.failure) {
    case kFailureNone:
        return {nullptr, false};
    case kFailureChanged:
        return {"the file changed since this update began", false};
    case kFailurePackedFile:
        return {"no packed file", false};
    case kFailureChecksum:
    case kFailurePatchMisfit:
        return {nullptr, false}; // the patch is at fault, not the system
    default:                     // a folder or the file missing: the system says so
        return {nullptr, true};
    }
}

std::string VerifyWords(EntryFailure failure) {
    switch (failure) {
    case kFailureNone:
        return "";
    case kFailurePackedFile:
        return "(never applies)"; // skpack inspect's problem: it never applies anywhere
    case kFailureFolderMissing:
        return "its folder does not exist";
    case kFailureTargetMissing:
        return "the file to patch is missing";
    case kFailurePatchMisfit:
        return "the patch does not fit the installed file";
    case kFailureChecksum:
        return "the patched file's checksum differs (the installed file is another version)";
    default:
        return "(no such reason for verify)";
    }
}

std::string JournalEntryLine(int number, const Row& row) {
    JournalRecord record = {};
    record.kind = kJournalEntry;
    record.number = number;
    record.flag = row.flag;
    record.before = Of(row.claimBefore);
    record.after = Of(row.claimAfter);
    strcpy(record.section, "Core");
    strcpy(record.destination, "a.dll");
    return Line(record);
}

void Keep(const EntryReport& report, void* context) {
    if (report.number == 1) {
        *static_cast<EntryReport*>(context) = report;
    }
}

struct EntryRuleTable : SketraRunTest {
    EntryRuleTable() : SketraRunTest(kThisUpdate) {}

    void SetUp() override {
        InstallInSketra(&folders);
        strcpy(folders.folders[kSectionExtras], "C:\\Sketra\\Extras");
        prefix.Write("drive_c/Sketra/Sketra9.exe", "exe");
    }

    // Every row on an installation of its own, with a journal of its own.
    void Fresh() {
        std::filesystem::remove_all(prefix.Host("drive_c"));
        std::filesystem::remove_all(prefix.Host("update"));
        std::filesystem::remove(prefix.Host("messages.log"));
        FreeJournal(journal);
        journal = NewJournal(kThisUpdate);
        SetUp();
    }

    static std::string Name(const Row& row) {
        return row.place == kInSub || row.place == kInMissingSub ? "Sub\\a.dll" : "a.dll";
    }
    static std::string Path(const Row& row) {
        return row.place == kInMissingSection ? "Extras/a.dll"
               : row.place == kInCore         ? "a.dll"
                                              : "Sub/a.dll";
    }
    static std::string PackedBytes(const Row& row) {
        if (row.flag != kActionPatch) {
            return Packed("new");
        }
        return Packed(row.packed == kPackedBadSum ? kBadSum : kToA);
    }
    // The file list of the row: its entry 1, and entry 2 of the same file
    // where a later entry's claim is the row's.
    static std::string FileList(const Row& row) {
        std::string section = row.place == kInMissingSection ? "Extras" : "Core";
        std::string entries = "File1Flag=" + std::to_string(row.flag) +
                              "\r\nFile1Dest=" + Name(row) + "\r\n" +
                              (row.packed != kNoPacked ? "File1CAB=temp2.cab\r\n" : "");
        int count = 1;
        if (row.laterClaim) {
            entries += "File2Flag=4\r\nFile2Dest=a.dll\r\nFile2CAB=temp3.cab\r\n";
            count = 2;
        }
        return "[General]\r\nTotalFiles=" + std::to_string(count) + "\r\n[" + section +
               "]\r\nNumFiles=" + std::to_string(count) + "\r\n" + entries;
    }

    void PlantTree(const Row& row) {
        if (row.place == kInSub) {
            prefix.Write("drive_c/Sketra/Sub/.keep", "");
        }
        if (row.installed != kAbsent) {
            prefix.Write("drive_c/Sketra/" + Path(row), row.installed);
        }
    }

    // The updater's run over the row; report: what it said of entry 1.
    int RunUpdater(const Row& row, EntryReport* report) {
        prefix.Write("drive_c/Temp/SKUpdate/temp1.cab", FileList(row));
        prefix.Write("drive_c/Temp/SKUpdate/temp2.cab", PackedBytes(row));
        prefix.Write("drive_c/Temp/SKUpdate/temp3.cab",
                     Packed(row.claimAfter ? row.claimAfter : ""));
        EntryLog log = {Keep, report};
        if (!row.claimBefore) {
            return ApplySections(folders, work, nullptr, nullptr, &waits, false, kWalkAll, nullptr,
                                 &log);
        }
        JournalRecord update = {};
        update.kind = kJournalUpdate;
        update.update = kThisUpdate;
        prefix.Write("drive_c/Sketra/SKUpdate Journal.txt",
                     Line(update) + JournalEntryLine(row.laterClaim ? 2 : 1, row));
        JournalLoad(journal, "C:\\Sketra");
        EXPECT_TRUE(JournalBegin(journal, &waits, "C:\\Sketra", "C:\\Sketra\\Backup\\", false));
        int failed =
            ApplySections(folders, work, nullptr, journal, &waits, false, kWalkAll, nullptr, &log);
        JournalFinish(journal, &waits, failed, "C:\\Sketra\\Backup\\");
        return failed;
    }

    // What skpack verify says of entry 1 over the same installation: why it
    // would fail, "(never applies)", or "" when it would apply.
    std::string RunVerify(const Row& row) {
        prefix.Write("update/descriptor.ini", "[General]\r\n");
        prefix.Write("update/filelist.ini", FileList(row));
        prefix.Write("update/store.bin", StoreRecordBytes(PackedBytes(row)));
        std::string command = std::string(SKUPDATE_BIN_DIR) + "/skpack verify --install '" +
                              prefix.Host("drive_c/Sketra") + "' '" + prefix.Host("update") +
                              "' 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        size_t got;
        while (pipe && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, got);
        }
        if (pipe) {
            pclose(pipe);
        }
        size_t at = out.find("\nentry 1 (");
        if (at != std::string::npos) {
            size_t why = out.find("): ", at) + 3;
            return out.substr(why, out.find('\n', why) - why);
        }
        if (out.find(", 1 never apply,") != std::string::npos) {
            return "(never applies)";
        }
        EXPECT_NE(out.find(" would fail,"), std::string::npos) << out;
        return "";
    }
};

TEST_F(EntryRuleTable, TheRuleTheUpdaterAndVerifyAgree) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        // (a) the rule itself
        EntryRuling ruling = RuleOf(row);
        EXPECT_EQ(ruling.step, row.step);
        EXPECT_EQ(ruling.failure, row.failure);

        // (b) the updater on the installation
        Fresh();
        PlantTree(row);
        EntryReport report = {};
        RunUpdater(row, &report);
        EXPECT_EQ(report.failed, row.step == kStepFail);
        EXPECT_EQ(report.doneBefore, row.step == kStepDone || row.step == kStepPassed);
        EXPECT_EQ(report.alreadyThere, row.step == kStepAlreadyThere);
        UpdaterSays says = UpdaterOn(row);
        EXPECT_STREQ(report.why, says.why);
        EXPECT_EQ(report.error != 0, says.systemError);
        EXPECT_TRUE(prefix.Messages().empty());
        std::string path = "drive_c/Sketra/" + Path(row);
        EXPECT_EQ(prefix.Exists(path) ? prefix.Read(path) : kAbsent, row.after);

        // (c) skpack verify on the same installation, as it was: its dry run
        // has no journal, so the rows of claims are the updater's alone.
        if (row.claimBefore) {
            continue;
        }
        Fresh();
        PlantTree(row);
        EXPECT_EQ(RunVerify(row), VerifyWords(row.failure));
    }
}

} // namespace
