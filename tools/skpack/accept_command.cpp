// skpack accept: sets the builds a built updater accepts, and nothing else.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/known_build_table.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/known_builds.h"
#include "tools/skpack/options.h"
#include "tools/skpack/pe_resources.h"
#include "tools/skpack/pe_signature.h"
#include "tools/skpack/system.h"
#include "tools/skpack/update_folder.h"

namespace {

// Printed by CommandAccept when Parse returns false, after which the command ends with kExitDone.
const char kHelp[] =
    "usage: skpack accept --updater FILE [--update DIR] [--accept-build SUM]... -o OUT\n"
    "\n"
    "Writes OUT: the updater FILE (SkUpdate.exe or the host updater) accepting the\n"
    "builds of DIR/builds.txt and every --accept-build SUM (0x... or decimal) in\n"
    "the spare slots of its known-build table, in place of those it accepted\n"
    "before. Only those slots change (and a Windows updater's header checksum,\n"
    "and its signature: see below);\n"
    "the update it carries stays as it is.\n"
    "More builds than spare slots, or --accept-build 255, is an error and nothing\n"
    "is written; a build of builds.txt accepted without a slot (compiled in, or\n"
    "255) is left out, with a note. OUT is read back and checked.\n"
    "A signed Windows updater's signature would not fit OUT: as with skpack embed,\n"
    "OUT is written without the certificate table (a note on stderr says so);\n"
    "sign OUT after this command.\n"
    "It prints the builds OUT accepts and, of those FILE accepted in its spare\n"
    "slots, the ones it keeps and the ones it drops (not named again).\n"
    "Exits 0 when done, 1 on an error (nothing written), 2 on a mistake on the\n"
    "command line.";

// The builds the updater accepted in its spare slots.
std::vector<uint32_t> AddedBuilds(const KnownBuilds& table) {
    std::vector<uint32_t> added;
    // Only the slots from table.compiled on are spare ones; e.g. compiled 3 and slots {c, c, c, A,
    // spare, B} give {A, B}.
    for (size_t i = table.compiled; i < table.slots.size(); ++i) {
        if (table.slots[i] != kSpareBuildSlot) {
            added.push_back(table.slots[i]);
        }
    }
    return added;
}

} // namespace

int CommandAccept(int argc, char** argv) {
    CommandLine line("accept");
    line.Required("--updater", "FILE")
        .Option("--update", "DIR")
        .Repeated("--accept-build", "SUM")
        .Required("-o", "OUT");
    if (!line.Parse(argc, argv)) {
        puts(kHelp);
        return kExitDone;
    }
    std::string updaterPath = line.Get("--updater"), updatePath = line.Get("--update"),
                outPath = line.Get("-o");
    std::vector<uint32_t> builds = AcceptedBuildOptions(line);
    // builds.txt is filtered against the input updater's own table, so a build it accepts without
    // a slot is left out with a note; the builds that remain are put before the --accept-build
    // sums.
    if (!updatePath.empty()) {
        KnownBuilds table = ReadKnownBuilds(ReadWholeFile(updaterPath));
        std::vector<uint32_t> named =
            BuildsNeedingSlots(ReadUpdateFolder(updatePath).builds, table.slots.data(),
                               table.compiled, "accept", "left out");
        builds.insert(builds.begin(), named.begin(), named.end());
    }
    Bytes updater = ReadWholeFile(updaterPath);
    // Taken before the certificate is removed and the slots are rewritten, so that it can be
    // reported afterwards which of FILE's spare-slot builds survive.
    std::vector<uint32_t> before = AddedBuilds(ReadKnownBuilds(updater));
    PeCertificateTable removed;
    // Only a PE file has a certificate table to strip; otherwise removed stays
    // default-constructed, and TellSignatureRemoved is given that.
    if (IsPeFile(updater)) {
        removed = RemovePeCertificateTable(&updater);
    }
    // The returned slots are the table as written; both the read-back check and the kept/dropped
    // report compare against them.
    std::vector<uint32_t> slots = WriteKnownBuilds(&updater, builds);
    WriteWholeFile(outPath, updater);
    MakeExecutable(outPath);
    // OUT is read back whole, and then its known-build table is compared with slots, before
    // anything is reported.
    if (ReadWholeFile(outPath) != updater) {
        throw SkpackError("verification failed: " + outPath + " is not what was written");
    }
    VerifyKnownBuilds(outPath, slots);
    TellSignatureRemoved(removed, "accept", updaterPath, outPath);
    PrintAcceptedBuilds(outPath);
    // The slots are written anew: say what of the updater's own is lost.
    std::string kept, dropped;
    // Each earlier build counts as kept if any new slot holds it; e.g. before {A, B} with slots
    // holding only A gives kept " A" and dropped " B".
    for (uint32_t build : before) {
        bool stays = std::find(slots.begin(), slots.end(), build) != slots.end();
        (stays ? kept : dropped) += " " + BuildSumText(build);
    }
    // Nothing is printed when FILE had no builds in spare slots; an empty kept or dropped list
    // shows as " none".
    if (!before.empty()) {
        printf("of the builds %s accepted: kept%s; dropped%s\n", updaterPath.c_str(),
               kept.empty() ? " none" : kept.c_str(), dropped.empty() ? " none" : dropped.c_str());
    }
    return kExitDone;
}
