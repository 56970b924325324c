// skpack build: an update from old installation trees to a new one. The plan
// says what each file becomes, the entries are made on every core, and the
// writer puts them into the update folder in the plan's order.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/known_build_table.h"
#include "core/names.h"
#include "tools/differ/differ.h"
#include "tools/skpack/build_help.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/disk_tree.h"
#include "tools/skpack/entry_packing.h"
#include "tools/skpack/known_builds.h"
#include "tools/skpack/options.h"
#include "tools/skpack/progress_line.h"
#include "tools/skpack/run_in_order.h"
#include "tools/skpack/system.h"
#include "tools/skpack/update_writer.h"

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
        .Flag("--quiet");
    if (!line.Parse(argc, argv)) {
        puts(BuildHelp().c_str());
        return 0;
    }
    std::vector<std::string> oldFolders = line.All("--old");
    if (oldFolders.empty()) {
        line.Fail("missing --old DIR");
    }
    bool quiet = line.Has("--quiet");
    unsigned jobs =
        line.Number("--jobs", 1, 9999, std::max(1u, std::thread::hardware_concurrency()));
    uint64_t memory = line.Size("--memory", kLeastDiffMemory, uint64_t(1) << 40, kDefaultMemory);
    std::vector<LayoutFolder> layout = ReadLayout(line.Get("--layout"));
    std::vector<Tree> oldTrees;
    for (const std::string& folder : oldFolders) {
        oldTrees.push_back(ListTree(folder));
    }
    Tree newTree = ListTree(line.Get("--new"));
    UpdatePlan plan = PlanUpdate(layout, oldTrees, newTree);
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

    std::string out = line.Get("-o");
    UpdateWriter writer(out, std::move(texts));
    const std::vector<PlannedFile>& files = plan.files;
    uint64_t totalBytes = 0, bytesDone = 0;
    for (const PlannedFile& file : files) {
        totalBytes += file.bytes;
    }
    ProgressLine progress(!quiet && IsTerminal(stderr));
    std::vector<PackedEntry> entries(files.size());
    MemoryBudget budget(memory);
    PackLimits limits{memory, out};
    RunInOrder(
        files.size(), jobs,
        [&](size_t index) {
            // A file held whole takes what it needs; a larger one the whole
            // budget, so it runs alone.
            uint64_t need = std::min(WholeEntryMemory(files[index]), memory);
            budget.Take(need);
            try {
                entries[index] =
                    PackEntry(files[index], oldTrees[files[index].oldTree], newTree, limits, index);
            } catch (...) {
                budget.Give(need);
                throw;
            }
            budget.Give(need);
        },
        [&](size_t index) {
            const PlannedFile& file = files[index];
            bytesDone += file.bytes;
            progress.Show(index + 1, files.size(), bytesDone, totalBytes,
                          index + 1 < files.size() ? files[index + 1].destination : "");
            if (entries[index].flag != 0) {
                writer.Add(file.section, entries[index].flag, file.destination,
                           entries[index].record, entries[index].spill);
            }
            entries[index] = PackedEntry();
        });
    progress.End();
    writer.Finish(builds);
    if (!quiet) {
        printf("%d entries, %llu packed bytes in %s\n", writer.Entries(),
               static_cast<unsigned long long>(writer.StoreSize()), out.c_str());
    }
    return 0;
}
