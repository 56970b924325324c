#include "apply/entry_rule.h"

#include "package/file_list.h"

namespace {

EntryRuling Step(EntryStep step) {
    return {step, kFailureNone};
}

EntryRuling Fail(EntryFailure failure) {
    return {kStepFail, failure};
}

} // namespace

bool PatchResultHeld(const Fingerprint& file, uint64_t newSize, uint32_t trailerSum) {
    return file.present && file.size == newSize && file.sum == trailerSum;
}

bool ClaimHolds(const Fingerprint& now, const Fingerprint& before, const Fingerprint& after) {
    return SameFingerprint(now, before) || SameFingerprint(now, after);
}

EntryRuling RuleEntry(const EntryFacts& facts) {
    if (!IsAction(facts.flag)) {
        return Step(kStepNone);
    }
    if (facts.refused) {
        return Fail(kFailureName);
    }
    // A claim is the journal's word, the target the truth: an entry is
    // skipped only when its file holds what the entry makes.
    const ClaimFacts& claims = facts.claims;
    if (claims.claimed || claims.laterClaimed) {
        if (!claims.targetRead) {
            return Fail(kFailureChanged); // there, and unreadable: nothing can be told of it
        }
        if (claims.claimed && SameFingerprint(claims.target, claims.after)) {
            return Step(kStepDone);
        }
        if (!claims.claimed || !SameFingerprint(claims.target, claims.before)) {
            if (claims.laterClaimHolds) {
                return Step(kStepPassed);
            }
            if (claims.claimed) {
                return Fail(kFailureChanged);
            }
        }
    }
    if (facts.flag == kActionDelete) {
        return Step(kStepDelete); // a file, or a folder, already gone is what it wants
    }
    // Without its packed file there is nothing to expand: nothing may be
    // written, not even an empty file.
    if (!facts.packedThere || facts.packedDamaged) {
        return Fail(kFailurePackedFile);
    }
    if (facts.flag == kActionPatch) {
        return Step(kStepPatch);
    }
    // The folders of a name are made inside the section's folder, never the
    // section's folder itself.
    if (facts.folders == kSectionFolderMissing) {
        return Fail(kFailureFolderMissing);
    }
    return Step(kStepReplace);
}

EntryRuling RulePatchRun(const PatchRunFacts& facts) {
    if (facts.ran && facts.sumMatches) {
        return Step(kStepPatch);
    }
    // One that cannot rebuild its file is done when the file holds what it
    // makes: a patch of one build's file into another's, which the other
    // build holds already.
    if (facts.targetRead && facts.resultRead &&
        PatchResultHeld(facts.target, facts.newSize, facts.trailerSum)) {
        return Step(kStepAlreadyThere);
    }
    if (facts.targetRead && !facts.target.present) {
        bool folderMissing =
            facts.folders == kFolderOfNameMissing || facts.folders == kSectionFolderMissing;
        return Fail(folderMissing ? kFailureFolderMissing : kFailureTargetMissing);
    }
    return Fail(facts.ran ? kFailureChecksum : kFailurePatchMisfit);
}
