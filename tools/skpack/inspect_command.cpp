// skpack inspect: what an update holds, and what is wrong with it.
#include <cstdio>
#include <string>

#include "core/known_build_table.h"
#include "format/packed_store.h"
#include "format/patch_format.h"
#include "package/file_list.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/json_output.h"
#include "tools/skpack/known_builds.h"
#include "tools/skpack/options.h"
#include "tools/skpack/pe_resources.h"
#include "tools/skpack/pe_signature.h"
#include "tools/skpack/printable.h"
#include "tools/skpack/update_model.h"

namespace {

// Printed when arguments.Parse returns false; the command then exits 0.
const char kHelp[] =
    "usage: skpack inspect [--json] UPDATE\n"
    "\n"
    "Prints the update's descriptor and every entry of its file list (number,\n"
    "section, action, destination, packed file with its packed and expanded size,\n"
    "and for a patch the checksum of the file it makes), then notes on what\n"
    "depends on the installation (a folder a replace needs, a section a setting\n"
    "names), then the problems found: every entry the updater can never apply,\n"
    "whatever the installation, and why (a section it never walks, a number past\n"
    "the last it reads, keys it never reads, a packed file missing, damaged or\n"
    "already expanded by an entry before, a patch no file can run, a patch of a\n"
    "file an entry before deletes or replaces with bytes it does not fit, an\n"
    "unsafe destination (out of its folder, a device, a name Windows takes for\n"
    "another file, the updater's own records), one naming a folder, or one too\n"
    "long), and TotalFiles not matching the entries.\n"
    "UPDATE is an update folder, an updater carrying an update (ELF or PE), or a\n"
    "packed-file store alone (its records are listed).\n"
    "For an updater it lists the builds it accepts (its known-build table); for\n"
    "an update folder, the builds the update was made for (builds.txt).\n"
    "For a Windows updater it tells whether it is signed: whether its header\n"
    "names a certificate table, where, and the common name of the certificate\n"
    "that signed it. It does not check the signature itself (osslsigncode verify\n"
    "or signtool verify does). A table that is not at the end of the file\n"
    "(Windows ignores it) or does not fit the file is a problem.\n"
    "--json prints the same as one JSON object (docs/skpack-json.md).\n"
    "Exits 0 when no problem was found, 1 when one was (or on an error), 2 on a\n"
    "mistake on the command line.";

// Lists a bare packed-file store. NextStoreRecord moves offset past each record until it returns
// something other than kStoreRecord, and index numbers the records for PackedName. Only
// kStoreDamaged adds a problem, which reports the offset where reading stopped, so the exit is 1
// in that case and 0 otherwise. Text lines are printed as records are found, while JSON is
// gathered and printed once at the end.
int InspectStore(const std::string& path, const Bytes& store, bool json) {
    Json out, records = Json::array(), problems = Json::array();
    size_t offset = 0;
    StoreRecord record;
    StoreStep step;
    for (size_t index = 0;
         (step = NextStoreRecord(store.data(), store.size(), &offset, &record)) == kStoreRecord;
         ++index) {
        if (json) {
            records.push_back({{"name", PackedName(index)}, {"size", record.size}});
        } else {
            printf("%s  %u bytes\n", PackedName(index).c_str(), record.size);
        }
    }
    if (step == kStoreDamaged) {
        std::string problem = "the store is damaged at offset " + std::to_string(offset);
        problems.push_back(problem);
        if (!json) {
            printf("Problem: %s\n", problem.c_str());
        }
    }
    if (json) {
        out["command"] = "inspect";
        out["update"] = path;
        out["kind"] = "store";
        out["records"] = records;
        out["problems"] = problems;
        PrintJson(out);
    }
    return problems.empty() ? kExitDone : kExitProblems;
}

// For a folder, prints the builds from builds.txt held in update.builds. For an updater, prints
// the known-build table read from the file itself. A non-null json collects the output instead of
// printing text.
void PrintBuilds(const std::string& path, const UpdateFolder& update, Json* json) {
    if (IsFolder(path) && json) {
        Json builds = Json::array();
        for (uint32_t build : update.builds) {
            builds.push_back(BuildSumText(build));
        }
        (*json)["builds"] = builds;
        return;
    }
    if (IsFolder(path)) {
        printf("\nBuilds the update is for (%s):", kBuildsFileName);
        for (uint32_t build : update.builds) {
            printf(" %s", BuildSumText(build).c_str());
        }
        printf("%s\n", update.builds.empty() ? " none named" : "");
        return;
    }
    // A table that cannot be read is shown as unknown (null in JSON) and is not counted as a
    // problem, so it leaves the exit code unchanged.
    KnownBuilds table;
    try {
        table = ReadKnownBuilds(ReadWholeFile(path));
    } catch (const SkpackError& error) {
        if (json) {
            (*json)["accepted_builds"] = nullptr;
        } else {
            printf("\nAccepted builds: unknown (%s)\n", error.what());
        }
        return;
    }
    if (json) {
        Json accepted = Json::array();
        int spare = 0;
        for (size_t i = 0; i < table.slots.size(); ++i) {
            // A slot counts as spare only when it lies past the compiled slots and holds
            // kSpareBuildSlot; a compiled slot holding that value is still listed. For example,
            // with 3 compiled slots out of 5 and the last two spare, three compiled lines are
            // listed and 2 spare slots are counted.
            if (i >= table.compiled && table.slots[i] == kSpareBuildSlot) {
                ++spare;
            } else {
                accepted.push_back({{"sum", BuildSumText(table.slots[i])},
                                    {"slot", i < table.compiled ? "compiled" : "added"}});
            }
        }
        (*json)["accepted_builds"] = accepted;
        (*json)["spare_slots"] = spare;
        return;
    }
    printf("\nAccepted builds (the updater's known-build table):\n");
    int spare = 0;
    for (size_t i = 0; i < table.slots.size(); ++i) {
        if (i >= table.compiled && table.slots[i] == kSpareBuildSlot) {
            ++spare;
        } else {
            printf("  %s  %s\n", BuildSumText(table.slots[i]).c_str(),
                   i < table.compiled ? "compiled" : "added");
        }
    }
    printf("  %d spare slots (holding 255%s)\n", spare,
           spare ? ", so a build that sums to 255 is accepted too" : "");
}

// Whether the Windows updater is signed; a table Windows cannot use is a problem.
void PrintSignature(const Bytes& file, std::vector<std::string>* problems, Json* json) {
    // A header that cannot be parsed makes the signature unknown without adding a problem. Only a
    // damaged table, or one not at the end of the file, is added to problems.
    PeCertificateTable table;
    try {
        table = FindPeCertificateTable(file);
    } catch (const SkpackError& error) {
        if (json) {
            (*json)["signature"] = {{"table", "unknown"}};
        } else {
            printf("\nSignature: unknown (%s)\n", error.what());
        }
        return;
    }
    if (table.place == kNoTable) {
        if (json) {
            (*json)["signature"] = {{"table", "none"}};
        } else {
            printf("\nSignature: none (the updater is not signed)\n");
        }
        return;
    }
    if (json) {
        const char* place = table.place == kTableAtEnd      ? "at_end"
                            : table.place == kTableNotAtEnd ? "not_at_end"
                                                            : "damaged";
        (*json)["signature"] = {{"table", place}, {"offset", table.offset}, {"size", table.size}};
    }
    // This description is built for every table that is present and is shared by the text line and
    // the problem message. 96 bytes holds it even with two ten-digit numbers.
    char where[96];
    snprintf(where, sizeof where, "a certificate table of %u bytes at offset %u", table.size,
             table.offset);
    // A damaged table returns here, before CertificateTableBytes is called, so the signer is read
    // only from a table placed at the end or elsewhere.
    if (table.place == kTableDamaged) {
        if (!json) {
            printf("\nSignature: %s, which does not fit the file of %zu bytes\n", where,
                   file.size());
        }
        problems->push_back(std::string("the header names ") + where +
                            ", which does not fit the file (past its end, or over its headers or "
                            "sections): the updater is damaged");
        return;
    }
    // What the table claims: its bytes are not checked against a certificate
    // chain or the file's hash here, and anyone can write a table that names
    // any signer.
    std::string signer;
    // When no common name is found, named is false and signer is left unused: JSON shows null and
    // the text says "not read".
    bool named = ReadSignerName(CertificateTableBytes(file, table), &signer);
    if (json) {
        // The signer is what the table names; nothing here verified the signature.
        (*json)["signature"]["signer"] = named ? Json("CN=" + signer) : Json(nullptr);
        (*json)["signature"]["verified"] = false;
    } else {
        printf("\nSignature: %s, %s (%s; the signature was not verified: `osslsigncode verify` / "
               "`signtool verify /pa`); signer it names: %s\n",
               where,
               table.place == kTableAtEnd ? "at the end of the file"
                                          : "not at the end of the file, so not usable",
               table.place == kTableAtEnd ? "Windows would check it"
                                          : "Windows takes the updater for unsigned",
               named ? Printable("CN=" + signer).c_str() : "not read (no common name found)");
    }
    // A table that is not at the end has already had its signer printed above; adding it to
    // problems here makes the exit code 1.
    if (table.place == kTableNotAtEnd) {
        problems->push_back(std::string("the certificate table is not at the end of the file: "
                                        "Windows ignores it and takes the updater for unsigned; "
                                        "skpack accept or embed writes it without the table, "
                                        "then sign that"));
    }
}

// The entries, notes and problems as one object (docs/skpack-json.md).
void PrintModelJson(const UpdateModel& model, Json out) {
    // out arrives already holding the command, kind, descriptor, builds and any signature. The
    // entries and the model's totals are added to it, and it is printed once.
    Json entries = Json::array();
    for (const UpdateEntry& entry : model.entries) {
        Json row;
        row["number"] = entry.number;
        row["section"] = kSections[entry.section].name;
        row["action"] = ActionName(entry.flag);
        row["destination"] = entry.destination;
        row["packed"] = entry.packedName.empty() ? Json(nullptr) : Json(entry.packedName);
        row["packed_size"] = nullptr;
        row["expanded_size"] = nullptr;
        row["makes_sum"] = nullptr;
        // With a negative storeIndex no record is looked up, so the three size and checksum fields
        // stay null.
        if (entry.storeIndex >= 0) {
            row["packed_size"] = model.records[static_cast<size_t>(entry.storeIndex)].size();
            uint32_t stored = 0;
            // A damaged record reports no expanded size, and no checksum is read from it.
            if (!entry.packedDamaged) {
                row["expanded_size"] = entry.expanded.size();
            }
            if (entry.flag == kActionPatch && !entry.packedDamaged &&
                ReadPatchChecksum(entry.expanded.data(), entry.expanded.size(), &stored)) {
                row["makes_sum"] = HexText(stored);
            }
        }
        row["damaged"] = entry.packedDamaged;
        row["never_applies"] =
            entry.neverApplies.empty() ? Json(nullptr) : Json(entry.neverApplies);
        entries.push_back(row);
    }
    out["total_files"] = model.totalFiles;
    out["records"] = model.records.size();
    out["entries"] = entries;
    out["notes"] = model.notes;
    out["problems"] = model.problems;
    PrintJson(out);
}

} // namespace

// Tries the input as an update folder or updater first. Only when LoadUpdate throws does it try
// the input as a bare store.
int CommandInspect(int argc, char** argv) {
    CommandLine arguments("inspect");
    arguments.Flag("--json").Positional("UPDATE");
    if (!arguments.Parse(argc, argv)) {
        puts(kHelp);
        return kExitDone;
    }
    const bool json = arguments.Has("--json");
    std::string path = arguments.Get("UPDATE");
    UpdateFolder update;
    try {
        update = LoadUpdate(path);
    } catch (const SkpackError&) {
        // The input is still inspected as a store unless it fails to count as one and also looks
        // like no store: under 4 bytes, or starting with 'M' or 0x7F as PE and ELF files do. Input
        // that fails to count but starts with any other byte still goes to InspectStore.
        Bytes store = ReadWholeFile(path);
        size_t count = 0;
        if (!CountStoreRecords(store.data(), store.size(), &count) &&
            (store.size() < 4 || store[0] == 'M' || store[0] == 0x7F)) {
            // Rethrows the error from LoadUpdate, not one about the store.
            throw;
        }
        return InspectStore(path, store, json);
    }
    // The analysis runs before either output. PrintSignature may add to model.problems, so the
    // exit code covers both the entries and the signature.
    UpdateModel model = AnalyseUpdate(update);
    if (json) {
        Json out;
        out["command"] = "inspect";
        out["update"] = path;
        out["kind"] = IsFolder(path) ? "folder" : "updater";
        out["descriptor"] = std::string(update.descriptor.begin(), update.descriptor.end());
        PrintBuilds(path, update, &out);
        // The signature is examined only for an updater that is a PE file; an ELF updater gets no
        // signature field.
        if (!IsFolder(path)) {
            Bytes file = ReadWholeFile(path);
            if (IsPeFile(file)) {
                PrintSignature(file, &model.problems, &out);
            }
        }
        PrintModelJson(model, out);
        return model.problems.empty() ? kExitDone : kExitProblems;
    }

    // Prints the descriptor one line at a time, dropping a CR before each LF. For example,
    // "a\r\nb" prints "a" and "b", and a final newline ends the loop without printing an empty
    // line.
    printf("Descriptor:\n");
    std::string descriptor(update.descriptor.begin(), update.descriptor.end());
    size_t start = 0;
    while (start < descriptor.size()) {
        size_t end = descriptor.find('\n', start);
        std::string line =
            descriptor.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        printf("  %s\n", Printable(line).c_str());
        start = end == std::string::npos ? descriptor.size() : end + 1;
    }
    PrintBuilds(path, update, nullptr);
    if (!IsFolder(path)) {
        Bytes file = ReadWholeFile(path);
        if (IsPeFile(file)) {
            PrintSignature(file, &model.problems, nullptr);
        }
    }
    printf("\nFile list: TotalFiles=%d, %zu entries, %zu packed files in the store\n",
           model.totalFiles, model.entries.size(), model.records.size());
    // These column widths must match the row format below, or the header and rows will not line
    // up.
    printf("  %4s  %-10s  %-8s  %-28s  %-11s  %9s  %9s  %s\n", "#", "section", "action",
           "destination", "packed", "packed", "expanded", "makes sum");
    for (const UpdateEntry& entry : model.entries) {
        std::string packed = entry.packedName.empty() ? "-" : entry.packedName;
        std::string packedSize = "-", expandedSize = "-", checksum = "";
        if (entry.storeIndex >= 0) {
            packedSize =
                std::to_string(model.records[static_cast<size_t>(entry.storeIndex)].size());
            // A damaged record shows "damaged" in place of an expanded size, and its checksum
            // column stays empty.
            expandedSize = entry.packedDamaged ? "damaged" : std::to_string(entry.expanded.size());
            uint32_t stored = 0;
            if (entry.flag == kActionPatch && !entry.packedDamaged &&
                ReadPatchChecksum(entry.expanded.data(), entry.expanded.size(), &stored)) {
                // 16 bytes holds "0x", eight hex digits and the terminator.
                char text[16];
                snprintf(text, sizeof text, "0x%08X", stored);
                checksum = text;
            }
        }
        printf("  %4d  %-10s  %-8s  %-28s  %-11s  %9s  %9s  %s\n", entry.number,
               kSections[entry.section].name, ActionName(entry.flag),
               Printable(entry.destination).c_str(), Printable(packed).c_str(), packedSize.c_str(),
               expandedSize.c_str(), checksum.c_str());
    }
    // Notes and problems name entries and files of the input.
    for (const std::string& note : model.notes) {
        printf("Note: %s\n", Printable(note).c_str());
    }
    for (const std::string& problem : model.problems) {
        printf("Problem: %s\n", Printable(problem).c_str());
    }
    if (model.problems.empty()) {
        printf("No problems found.\n");
    }
    return model.problems.empty() ? kExitDone : kExitProblems;
}
