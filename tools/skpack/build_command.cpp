// skpack build: an update from old installation trees to a new one. The plan
// says what each file becomes, the entries are made on every core, and the
// writer puts them into the update folder in the plan's order.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/known_build_table.h"
#include "core/names.h"
#include "format/profile_text.h"
#include "package/file_list.h"
#include "tools/differ/differ.h"
#include "tools/skpack/build_help.h"
#include "tools/skpack/build_progress.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/disk_tree.h"
#include "tools/skpack/entry_packing.h"
#include "tools/skpack/json_output.h"
#include "tools/skpack/known_builds.h"
#include "tools/skpack/options.h"
#include "tools/skpack/printable.h"
#include "tools/skpack/run_in_order.h"
#include "tools/skpack/staged_output.h"
#include "tools/skpack/system.h"
#include "tools/skpack/update_writer.h"
#include "tools/skpack/verify_checks.h"

namespace {

std::optional<std::string> Optional(const CommandLine& line, const char* name) {
    return line.Has(name) ? std::optional<std::string>(line.Get(name)) : std::nullopt;
}

std::string ReadText(const CommandLine& line, const char* name) {
    if (!line.Has(name)) {
        return "";
    }
    Bytes text = ReadWholeFile(line.Get(name));
    return std::string(text.begin(), text.end());
}

// The memory the jobs share: each takes its part before it starts and gives it
// back when done, waiting while the others hold too much.
class MemoryBudget {
  public:
    explicit MemoryBudget(uint64_t total) : free_(total) {}
    void Take(uint64_t bytes) {
        std::unique_lock<std::mutex> held(mutex_);
        given_.wait(held, [&] { return free_ >= bytes; });
        free_ -= bytes;
    }
    void Give(uint64_t bytes) {
        {
            std::lock_guard<std::mutex> held(mutex_);
            free_ += bytes;
        }
        given_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable given_;
    uint64_t free_;
};

// Refuses a waiting text that would leave the updater's waiting window blank:
// without a Message key the updater shows its own text, with an empty one
// nothing. An empty --message is a mistake on the command line (exit 2); an
// empty one in the template, a problem of the release's files (exit 1).
void CheckWaitingText(const UpdateTexts& texts) {
    std::string message;
    const char* from = "--message";
    if (texts.message) {
        message = *texts.message;
    } else if (ProfileFindValue(texts.fileList, "General", "Message", &message)) {
        from = "the file list template's [General] Message";
    } else {
        return;
    }
    if (message.find_first_not_of(" \t") == std::string::npos) {
        std::string why = std::string(from) +
                          " is empty, which leaves the updater's waiting window blank: give a "
                          "text, or leave the key out and the updater shows its own (\"Waiting "
                          "for Sketra to quit.\")";
        if (texts.message) {
            throw UsageError(why);
        }
        throw SkpackError(why);
    }
}

// True when path is folder or lies inside it, by their absolute names.
bool Inside(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path inner = fs::weakly_canonical(fs::absolute(path), error);
    fs::path outer = fs::weakly_canonical(fs::absolute(folder), error);
    auto mismatch = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return mismatch.first == outer.end();
}

// A section's folder that an old tree has and the new tree lacks: that part of
// the release did not arrive (a failed download, a wrong path), and the update
// would delete every file of it. An empty folder in the new tree is a section
// emptied knowingly.
std::vector<std::string> MissingSectionFolders(const std::vector<LayoutFolder>& layout,
                                               const std::vector<std::string>& oldFolders,
                                               const std::string& newFolder) {
    std::vector<std::string> missing;
    for (const LayoutFolder& folder : layout) {
        if (folder.folder.empty() || IsFolder(newFolder + "/" + folder.folder)) {
            continue;
        }
        for (const std::string& old : oldFolders) {
            if (IsFolder(old + "/" + folder.folder)) {
                missing.push_back("the new tree " + newFolder + " lacks the folder " +
                                  folder.folder + " (" + kSections[folder.section].name +
                                  ") that " + old + " has");
                break;
            }
        }
    }
    return missing;
}

// The folder of the tree that the layout maps to section, or "" when none is.
std::string SectionFolder(const std::vector<LayoutFolder>& layout, const std::string& tree,
                          SectionId section) {
    for (const LayoutFolder& folder : layout) {
        if (folder.section == section) {
            std::string path = folder.folder.empty() ? tree : tree + "/" + folder.folder;
            return IsFolder(path) ? path : "";
        }
    }
    return "";
}

// Why a file is shipped whole, or null when that goes without saying (a new file).
const char* WholeBecause(const PlannedFile& file, int flag) {
    if (flag != kActionReplace || file.oldRelative.empty()) {
        return nullptr;
    }
    if (file.action == PlannedAction::kPatch) {
        return "its patch packs no smaller than the file";
    }
    if (file.action == PlannedAction::kChain) {
        return "the old trees hold two versions of it, and their patches pack no smaller than "
               "the file";
    }
    return file.why ? file.why : "the old trees hold it differently, or one of them lacks it";
}

// How a changed file is shipped ("patch", "chain" or "whole") and why; null
// for a new or deleted file, whose entry says it all.
struct Shipped {
    const char* how;
    std::string why;
};
Shipped HowShipped(const PlannedFile& file, const PackedEntry& entry,
                   const std::vector<std::string>& oldFolders) {
    if (const char* why = WholeBecause(file, entry.flag)) {
        return {"whole", why};
    }
    if (entry.flag != kActionPatch) {
        return {nullptr, ""};
    }
    if (file.action != PlannedAction::kChain) {
        return {"patch",
                oldFolders.size() > 1 ? "every old tree holds it alike" : "the old tree holds it"};
    }
    if (file.oldIsNew) {
        return {"chain", "the old trees hold two versions of it, one of them the new: one patch "
                         "of the other (" +
                             oldFolders[file.stepTree] + "'s), done where the file is new already"};
    }
    return {"chain", "the old trees hold two versions of it: a patch of " +
                         oldFolders[file.stepTree] + "'s into " + oldFolders[file.oldTree] +
                         "'s, then " + oldFolders[file.oldTree] + "'s patch to the new"};
}

// One old tree checked as verify checks an installation of it.
struct TreeCheck {
    std::string tree, install;
    VerifyReport report;
    bool passes;
};

} // namespace

int CommandBuild(int argc, char** argv) {
    CommandLine line("build");
    line.Repeated("--old", "DIR")
        .Required("--new", "DIR")
        .Required("--layout", "LAYOUT")
        .Required("-o", "UPDATE_DIR")
        .Option("--build", "N")
        .Option("--command", "LINE")
        .Option("--message", "TEXT")
        .Option("--descriptor-template", "FILE")
        .Option("--filelist-template", "FILE")
        .Option("--jobs", "N")
        .Option("--memory", "SIZE")
        .Flag("--unchecked")
        .Flag("--allow-deletes")
        .Flag("--json")
        .Flag("--quiet");
    if (!line.Parse(argc, argv)) {
        puts(BuildHelp().c_str());
        return 0;
    }
    std::vector<std::string> oldFolders = line.All("--old");
    if (oldFolders.empty()) {
        line.Fail("missing --old DIR");
    }
    const bool json = line.Has("--json");
    bool quiet = line.Has("--quiet") || json;
    unsigned jobs =
        line.Number("--jobs", 1, 9999, std::max(1u, std::thread::hardware_concurrency()));
    uint64_t memory = line.Size("--memory", kLeastDiffMemory, uint64_t(1) << 40, kDefaultMemory);
    std::string out = line.Get("-o");
    for (const std::string& tree : oldFolders) {
        if (Inside(out, tree)) {
            line.Fail("-o " + out + " lies inside the old tree " + tree);
        }
    }
    if (Inside(out, line.Get("--new"))) {
        line.Fail("-o " + out + " lies inside the new tree " + line.Get("--new") +
                  " (the next build would ship the update in itself)");
    }
    std::vector<LayoutFolder> layout = ReadLayout(line.Get("--layout"));
    std::vector<Tree> oldTrees;
    for (const std::string& folder : oldFolders) {
        oldTrees.push_back(ListTree(folder));
    }
    Tree newTree = ListTree(line.Get("--new"));
    std::vector<std::string> refusals =
        MissingSectionFolders(layout, oldFolders, line.Get("--new"));
    for (const std::string& refusal :
         ReleaseRefusals(layout, oldTrees, newTree, line.Has("--allow-deletes"))) {
        refusals.push_back(refusal);
    }
    UpdatePlan plan = PlanUpdate(layout, oldTrees, newTree, refusals);
    for (size_t tree : plan.treesWithoutBuild) {
        if (oldTrees.size() == 1) {
            fprintf(stderr,
                    "skpack build: warning: the old tree has no %s in the Core folder, so the "
                    "update names no build\n",
                    kMainExecutableName);
        } else {
            fprintf(stderr,
                    "skpack build: warning: the old tree %s has no %s in the Core folder, so "
                    "the update names no build for it\n",
                    oldFolders[tree].c_str(), kMainExecutableName);
        }
    }
    std::vector<uint32_t> builds = BuildsNeedingSlots(
        plan.builds, kCompiledBuilds, kCompiledBuildCount, "build", "left out of builds.txt");
    UpdateTexts texts{ReadText(line, "--descriptor-template"),
                      ReadText(line, "--filelist-template"), Optional(line, "--build"),
                      Optional(line, "--command"), Optional(line, "--message")};
    CheckWaitingText(texts);

    // Written beside the update folder and put in its place whole at the end.
    StagedOutput staged(out);
    const std::string& folder = staged.Folder();
    UpdateWriter writer(folder, std::move(texts));
    const std::vector<PlannedFile>& files = plan.files;
    std::vector<PackedEntry> entries(files.size());
    std::map<int, int> actions;                      // flag -> entries
    std::vector<std::pair<size_t, Shipped>> shipped; // every changed file: how, and why
    MemoryBudget budget(memory);
    PackLimits limits{memory, folder, nullptr};
    BuildProgress progress(quiet                ? ProgressMode::kHidden
                           : IsTerminal(stderr) ? ProgressMode::kTerminal
                                                : ProgressMode::kLog,
                           files, limits);
    limits.read = [&progress](size_t index, uint64_t bytes) { progress.Read(index, bytes); };
    RunInOrder(
        files.size(), jobs,
        [&](size_t index) {
            // A file held whole takes what it needs; a larger one the whole
            // budget, so it runs alone.
            uint64_t need = std::min(WholeEntryMemory(files[index]), memory);
            budget.Take(need);
            try {
                const PlannedFile& file = files[index];
                entries[index] = PackEntry(file, oldTrees[file.oldTree], newTree, limits, index,
                                           &oldTrees[file.stepTree]);
            } catch (...) {
                budget.Give(need);
                throw;
            }
            budget.Give(need);
        },
        [&](size_t index) {
            const PlannedFile& file = files[index];
            progress.Taken(index);
            if (entries[index].flag != 0) {
                ++actions[entries[index].flag];
                Shipped how = HowShipped(file, entries[index], oldFolders);
                if (how.how) {
                    shipped.push_back({index, how});
                }
                if (!entries[index].stepRecord.empty()) {
                    ++actions[kActionPatch];
                    writer.Add(file.section, kActionPatch, file.destination,
                               entries[index].stepRecord, entries[index].stepSpill);
                }
                writer.Add(file.section, entries[index].flag, file.destination,
                           entries[index].record, entries[index].spill);
            }
            entries[index] = PackedEntry();
        });
    progress.End();
    writer.Finish(builds);

    // An update that would fail on a tree it was made for does not stand.
    const bool unchecked = line.Has("--unchecked");
    std::vector<TreeCheck> checks;
    bool passes = true;
    UpdateModel model;
    try {
        UpdateFolder update = LoadUpdate(folder);
        model = AnalyseUpdate(update);
        for (size_t tree = 0; tree < oldFolders.size(); ++tree) {
            std::string install = SectionFolder(layout, oldFolders[tree], kSectionCore);
            if (install.empty()) {
                continue; // no installation to check against: the plan refused its files
            }
            TreeCheck check{oldFolders[tree], install, {}, true};
            check.report = VerifyInstallation(
                install, SectionFolder(layout, oldFolders[tree], kSectionTemplate),
                SectionFolder(layout, oldFolders[tree], kSectionDict), folder, update, model);
            // A tree without the main executable was warned of above: no build
            // to accept.
            bool noBuild = std::find(plan.treesWithoutBuild.begin(), plan.treesWithoutBuild.end(),
                                     tree) != plan.treesWithoutBuild.end();
            check.passes = check.report.failing.empty() && (check.report.accepted || noBuild);
            passes = passes && check.passes;
            checks.push_back(check);
        }
    } catch (const std::exception& error) {
        // The checks hold each packed file expanded, as inspect does: a file
        // too large for that cannot be checked here.
        if (!unchecked) {
            staged.Refuse();
            throw SkpackError(std::string("the update could not be checked (") + error.what() +
                              "): nothing written to " + out +
                              " (--unchecked writes it unchecked)");
        }
        fprintf(stderr, "skpack build: warning: the update could not be checked (%s)\n",
                error.what());
    }
    passes = passes && model.problems.empty();
    const bool written = passes || unchecked;
    if (!passes && !json) {
        for (const TreeCheck& check : checks) {
            if (check.passes) {
                continue;
            }
            fprintf(stderr, "skpack build: the update would fail on the old tree %s:\n",
                    check.tree.c_str());
            if (!check.report.accepted) {
                fprintf(stderr, "  build: %s\n", Printable(check.report.build).c_str());
            }
            for (const FailingEntry& entry : check.report.failing) {
                fprintf(stderr, "  %s\n", FailingEntryLine(entry).c_str());
            }
        }
        for (const std::string& problem : model.problems) {
            fprintf(stderr, "skpack build: problem: %s\n", Printable(problem).c_str());
        }
        fprintf(stderr,
                unchecked ? "skpack build: written all the same (--unchecked)\n"
                          : "skpack build: nothing written to %s (--unchecked writes it all the "
                            "same)\n",
                out.c_str());
    }
    if (written) {
        staged.PutInPlace();
    } else {
        staged.Refuse();
    }
    int status = written ? kExitDone : kExitProblems;
    if (json) {
        Json result;
        result["command"] = "build";
        result["update"] = out;
        result["written"] = written;
        result["entries"] = writer.Entries();
        Json counts;
        for (int flag : {kActionPatch, kActionReplace, kActionDelete}) {
            counts[ActionName(flag)] = actions[flag];
        }
        result["actions"] = counts;
        result["store_bytes"] = writer.StoreSize();
        Json wholeRows = Json::array(), shippedRows = Json::array();
        for (const auto& [index, how] : shipped) {
            const char* section = kSections[files[index].section].name;
            const std::string& destination = files[index].destination;
            shippedRows.push_back({{"section", section},
                                   {"destination", destination},
                                   {"shipped", how.how},
                                   {"why", how.why}});
            if (std::string(how.how) == "whole") {
                wholeRows.push_back(
                    {{"section", section}, {"destination", destination}, {"why", how.why}});
            }
        }
        result["whole"] = wholeRows;
        result["files"] = shippedRows;
        Json buildSums = Json::array();
        for (uint32_t build : builds) {
            buildSums.push_back(BuildSumText(build));
        }
        result["builds"] = buildSums;
        Json trees = Json::array();
        for (const TreeCheck& check : checks) {
            trees.push_back({{"tree", check.tree},
                             {"install", check.install},
                             {"build", check.report.build},
                             {"build_accepted", check.report.accepted},
                             {"applies", check.passes},
                             {"failing", FailingJson(check.report.failing)}});
        }
        result["checks"] = trees;
        result["problems"] = model.problems;
        PrintJson(result);
        return status;
    }
    if (!quiet && written) {
        printf("%d entries (%d patches, %d replaces, %d deletes), store.bin %llu bytes, in %s\n",
               writer.Entries(), actions[kActionPatch], actions[kActionReplace],
               actions[kActionDelete], static_cast<unsigned long long>(writer.StoreSize()),
               out.c_str());
        for (const auto& [index, how] : shipped) {
            if (std::string(how.how) == "whole") {
                printf("  whole: %s %s (%s, %llu bytes)\n", kSections[files[index].section].name,
                       files[index].destination.c_str(), how.why.c_str(),
                       static_cast<unsigned long long>(files[index].newSize));
            }
        }
        for (const auto& [index, how] : shipped) {
            if (std::string(how.how) == "chain") {
                printf("  chain: %s %s (%s)\n", kSections[files[index].section].name,
                       files[index].destination.c_str(), how.why.c_str());
            }
        }
    }
    return status;
}
