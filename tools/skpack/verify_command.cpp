// skpack verify: would an update apply to an installation? A dry run that
// writes nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "apply/entry_rule.h"
#include "core/file_names.h"
#include "core/known_build_table.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/sections.h"
#include "format/byte_sum.h"
#include "format/patch_format.h"
#include "package/file_list.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/json_output.h"
#include "tools/skpack/known_builds.h"
#include "tools/skpack/options.h"
#include "tools/skpack/printable.h"
#include "tools/skpack/update_model.h"
#include "tools/skpack/verify_checks.h"

namespace fs = std::filesystem;

namespace {

const char kHelp[] = "usage: skpack verify --install DIR [--templates DIR] [--dictionaries DIR]\n"
                     "                     [--json] UPDATE\n"
                     "\n"
                     "Checks, without writing anything, that every entry of UPDATE would apply to\n"
                     "the installation in DIR (the folder of Sketra9.exe): the destination folder\n"
                     "of a new or replaced file exists, a patch's target is there, the patch\n"
                     "applies to it and makes the checksum it carries, every packed file expands\n"
                     "and is still there (the updater deletes a packed file once it has expanded\n"
                     "it). A patch of a file an entry before it replaced is checked against the\n"
                     "bytes that entry puts there. The entries skpack inspect finds can never\n"
                     "apply are counted apart, with its problems.\n"
                     "The template and dictionary sections are checked against the folders given\n"
                     "(the registry settings on a user's machine); without them they are skipped,\n"
                     "as the updater skips them when the setting is missing.\n"
                     "It also checks the build: the byte sum of DIR's Sketra9.exe must be one the\n"
                     "updater accepts (UPDATE an updater: its known-build table) or one the\n"
                     "update was made for (UPDATE a folder: its builds.txt, when it has one).\n"
                     "--json prints the same as one JSON object (docs/skpack-json.md).\n"
                     "Exits 0 only when every entry would apply and the build is accepted; 1 when\n"
                     "the update would fail (or on an error), 2 on a mistake on the command line.";

// Finds a Windows-style relative name ("Sub\\File.dll", "Sub/File.dll") under
// folder, matching each part without regard to case as Windows does; "" when a
// part is missing.
std::string Resolve(const std::string& folder, const std::string& name) {
    std::string path = folder;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        std::string part =
            name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? name.size() + 1 : end + 1;
        if (part.empty()) {
            continue;
        }
        std::error_code error;
        std::string found;
        for (fs::directory_iterator it(path, error), last; !error && it != last;
             it.increment(error)) {
            std::string entry = it->path().filename().string();
            if (SameFileName(entry.c_str(), part.c_str())) {
                found = entry;
                break;
            }
        }
        if (found.empty()) {
            return "";
        }
        path += "/" + found;
    }
    return path;
}

// What the entries before the current one made of their files, by target:
// the entry that made it, and its bytes.
typedef std::map<std::string, std::pair<int, Bytes>> Simulated;

// Where the folders of the entry's name stand in the installation. A section
// folder the updater makes before the section's entries (DATA) counts as
// there.
FolderFact Folders(const UpdateEntry& entry, const std::string& folder) {
    bool sectionThere = kSections[entry.section].folderMadeFirst || IsFolder(folder);
    size_t slash = entry.destination.find_last_of("\\/");
    if (slash == std::string::npos) {
        return sectionThere ? kFoldersThere : kSectionFolderMissing;
    }
    if (IsFolder(Resolve(folder, entry.destination.substr(0, slash)))) {
        return kFoldersThere;
    }
    return sectionThere ? kFolderOfNameMissing : kSectionFolderMissing;
}

// verify's words for the rule's reasons (apply/entry_rule.h). installed: the
// entry meets the installation's file, not the one entry `by` leaves there.
std::string FailureText(EntryFailure failure, const char* refused, bool installed, int by) {
    switch (failure) {
    case kFailureName:
        return refused;
    case kFailureChanged:
        return "the file changed since this update began";
    case kFailurePackedFile:
        return "its packed file is missing or damaged";
    case kFailureFolderMissing:
        return "its folder does not exist";
    case kFailureTargetMissing:
        return "the file to patch is missing";
    case kFailurePatchMisfit:
        return installed ? "the patch does not fit the installed file"
                         : "the patch does not fit the file entry " + std::to_string(by) +
                               " leaves there";
    case kFailureChecksum:
        return installed
                   ? "the patched file's checksum differs (the installed file is another version)"
                   : "the patched file's checksum differs";
    case kFailureNone:
        break;
    }
    return "";
}

// Why the entry would fail, or "" when it would apply: the updater's rule,
// over the installation as the entries before it leave it. simulated holds
// what the patches before it made of their files: a file patched twice (from
// one build into another, then into the new one) is met by the second patch
// as the first left it.
std::string Check(const UpdateEntry& entry, const std::string& folder, Simulated* simulated) {
    EntryFacts facts = {};
    facts.flag = entry.flag;
    facts.refused = EntryNameRefusal(entry.destination.c_str());
    facts.packedThere = entry.storeIndex >= 0;
    facts.packedDamaged = entry.packedDamaged;
    facts.folders = Folders(entry, folder);
    EntryRuling ruling = RuleEntry(facts);
    if (ruling.step == kStepFail) {
        return FailureText(ruling.failure, facts.refused, true, 0);
    }
    std::string target = Resolve(folder, entry.destination);
    if (ruling.step != kStepPatch) {
        if (!target.empty()) {
            simulated->erase(target); // a replace or a delete: the installation's bytes go
        }
        return "";
    }
    // An earlier entry of the update decides what the patch meets.
    auto patched = target.empty() ? simulated->end() : simulated->find(target);
    const bool installed = !entry.targetBefore && patched == simulated->end();
    Bytes old, rebuilt;
    if (!installed || !target.empty()) {
        old = entry.targetBefore            ? *entry.targetBefore
              : patched != simulated->end() ? patched->second.second
                                            : ReadWholeFile(target);
    }
    bool cut = false;
    PatchRunFacts run = PatchRunOverBytes(
        entry.expanded, installed && target.empty() ? nullptr : &old, &rebuilt, UINT64_MAX, &cut);
    run.folders = facts.folders;
    ruling = RulePatchRun(run);
    if (ruling.step == kStepPatch) {
        (*simulated)[target] = {entry.number, std::move(rebuilt)};
    }
    if (ruling.step != kStepFail) {
        return "";
    }
    int by = installed ? 0 : entry.targetBefore ? entry.targetSetBy : patched->second.first;
    return FailureText(ruling.failure, facts.refused, installed, by);
}

// The installation's build as the updater would take it: a line to print, and
// whether the build is accepted.
bool CheckBuild(const std::string& install, const std::string& updatePath,
                const UpdateFolder& update, std::string* line) {
    std::string main = Resolve(install, kMainExecutableName);
    if (main.empty()) {
        *line = std::string("the installation has no ") + kMainExecutableName;
        return false;
    }
    Bytes bytes = ReadWholeFile(main);
    uint32_t sum = ByteSum(bytes.data(), bytes.size());
    *line = std::string(kMainExecutableName) + " sums to " + BuildSumText(sum);
    bool accepted = false;
    if (fs::is_directory(updatePath)) {
        if (update.builds.empty()) {
            *line += "; the update names no build (no " + std::string(kBuildsFileName) + ")";
            return true;
        }
        // skpack build leaves out of builds.txt the builds every updater
        // accepts without a slot.
        if (sum == kSpareBuildSlot ||
            std::find(kCompiledBuilds, kCompiledBuilds + kCompiledBuildCount, sum) !=
                kCompiledBuilds + kCompiledBuildCount) {
            *line += ", a build the updater accepts without a slot";
            return true;
        }
        accepted =
            std::find(update.builds.begin(), update.builds.end(), sum) != update.builds.end();
        *line += accepted ? ", a build the update was made for"
                          : ", which is not a build the update was made for (" +
                                std::string(kBuildsFileName) + ")";
        return accepted;
    }
    accepted = Accepts(ReadKnownBuilds(ReadWholeFile(updatePath)), sum);
    *line +=
        accepted ? ", a build the updater accepts" : ", which is not a build the updater accepts";
    return accepted;
}

} // namespace

VerifyReport VerifyInstallation(const std::string& install, const std::string& templates,
                                const std::string& dictionaries, const std::string& updatePath,
                                const UpdateFolder& update, const UpdateModel& model) {
    VerifyReport report;
    report.accepted = CheckBuild(install, updatePath, update, &report.build);
    std::map<int, int> expandedBy; // record -> the entry that expanded it, and so deleted it
    Simulated simulated;
    for (const UpdateEntry& entry : model.entries) {
        if (!entry.neverApplies.empty()) {
            ++report.neverApplies; // a problem of the update says why
            continue;
        }
        std::string folder;
        if (const char* inside = SectionFolderInside(entry.section)) {
            folder = *inside ? Resolve(install, inside) : install;
            if (folder.empty()) {
                // Missing: the updater makes some folders itself (below); any
                // other section's files then have no folder to go to.
                folder = install + "/" + inside;
            }
        } else {
            folder = entry.section == kSectionTemplate ? templates
                     : entry.section == kSectionDict   ? dictionaries
                                                       : "";
            if (folder.empty()) {
                ++report.skipped; // no setting: the updater does not walk the section
                continue;
            }
        }
        bool expands = entry.flag == kActionReplace || entry.flag == kActionReplaceAlso ||
                       entry.flag == kActionPatch;
        auto gone = expandedBy.find(entry.storeIndex);
        std::string why;
        if (expands && gone != expandedBy.end()) {
            why = "its packed file " + entry.packedName + " is gone: entry " +
                  std::to_string(gone->second) +
                  " expanded it, and the updater deletes a packed file once it has expanded it";
        } else {
            why = Check(entry, folder, &simulated);
        }
        // A patch expands its packed file before it looks at the installed
        // file; a replace expands it into the target's folder.
        if (expands && entry.storeIndex >= 0 && !entry.packedDamaged &&
            (entry.flag == kActionPatch || why.empty())) {
            expandedBy.emplace(entry.storeIndex, entry.number);
        }
        if (!why.empty()) {
            report.failing.push_back(
                FailingEntry{entry.number, entry.section, entry.flag, entry.destination, why});
        }
    }
    return report;
}

int CommandVerify(int argc, char** argv) {
    CommandLine line("verify");
    line.Required("--install", "DIR")
        .Option("--templates", "DIR")
        .Option("--dictionaries", "DIR")
        .Flag("--json")
        .Positional("UPDATE");
    if (!line.Parse(argc, argv)) {
        puts(kHelp);
        return kExitDone;
    }
    std::string install = line.Get("--install"), templates = line.Get("--templates"),
                dictionaries = line.Get("--dictionaries"), updatePath = line.Get("UPDATE");
    if (!IsFolder(install)) {
        throw SkpackError("no installation folder " + install);
    }
    UpdateFolder update = LoadUpdate(updatePath);
    UpdateModel model = AnalyseUpdate(update);
    VerifyReport report =
        VerifyInstallation(install, templates, dictionaries, updatePath, update, model);
    int status = report.Passes(model) ? kExitDone : kExitProblems;
    if (line.Has("--json")) {
        Json out;
        out["command"] = "verify";
        out["update"] = updatePath;
        out["install"] = install;
        out["build"] = report.build;
        out["build_accepted"] = report.accepted;
        out["entries"] = model.entries.size();
        out["failing"] = FailingJson(report.failing);
        out["never_apply"] = report.neverApplies;
        out["skipped"] = report.skipped;
        out["problems"] = model.problems;
        out["applies"] = status == kExitDone;
        PrintJson(out);
        return status;
    }
    // Names and texts of the update and the installation reach a terminal as
    // inspect prints them: masked, so that none of them can print in its place.
    printf("build: %s\n", Printable(report.build).c_str());
    for (const FailingEntry& entry : report.failing) {
        printf("%s\n", FailingEntryLine(entry).c_str());
    }
    for (const std::string& problem : model.problems) {
        printf("problem: %s\n", Printable(problem).c_str());
    }
    printf("%zu entries: %zu would fail, %d never apply, %d skipped (no folder given), %zu "
           "problems in the update\n",
           model.entries.size(), report.failing.size(), report.neverApplies, report.skipped,
           model.problems.size());
    return status;
}

std::string FailingEntryLine(const FailingEntry& entry) {
    return "entry " + std::to_string(entry.number) + " (" + kSections[entry.section].name + ", " +
           ActionName(entry.flag) + " " + Printable(entry.destination) +
           "): " + Printable(entry.why);
}

Json FailingJson(const std::vector<FailingEntry>& failing) {
    Json rows = Json::array();
    for (const FailingEntry& entry : failing) {
        rows.push_back({{"number", entry.number},
                        {"section", kSections[entry.section].name},
                        {"action", ActionName(entry.flag)},
                        {"destination", entry.destination},
                        {"why", entry.why}});
    }
    return rows;
}
