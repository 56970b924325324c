// skpack store: make, list and unpack a packed-file store.
#include <cstdio>
#include <string>

#include "format/packed_store.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/options.h"
#include "tools/skpack/update_folder.h"

namespace {

const char kHelp[] =
    "usage: skpack store pack OUT FILE...\n"
    "       skpack store list STORE\n"
    "       skpack store unpack STORE DIR\n"
    "\n"
    "The packed-file store holds an update's packed files as records of a 4-byte\n"
    "little-endian length and the bytes. The k-th record (from 0) is unpacked as\n"
    "temp<k+2>.cab, as the updater does. FILEs are stored as they are: compress\n"
    "them first (skpack compress; --smallest keeps a file SZDD would not shrink as\n"
    "it is, which the updater reads unchanged, as skpack build does).";

int Pack(const std::string& out, const std::vector<std::string>& files) {
    Bytes store;
    for (const std::string& path : files) {
        Bytes file = ReadWholeFile(path);
        // A record's length is a 32-bit field. The store is built whole in memory and written
        // once, so nothing is written when this throws.
        if (file.size() > 0xFFFFFFFFu) {
            throw SkpackError(path + " is larger than a record can hold");
        }
        AppendStoreRecord(&store, file.data(), static_cast<uint32_t>(file.size()));
    }
    WriteWholeFile(out, store);
    return 0;
}

int ListOrUnpack(const Bytes& store, const char* folder) {
    // offset advances past each record; after the loop it marks where reading stopped, which the
    // damage message reports.
    size_t offset = 0;
    StoreRecord record;
    StoreStep step;
    // The loop ends at the first step that is not a record: either the clean end or damage, told
    // apart below.
    for (size_t index = 0;
         (step = NextStoreRecord(store.data(), store.size(), &offset, &record)) == kStoreRecord;
         ++index) {
        // The name comes from the record's position; per the help text, index 0 is temp2.cab.
        std::string name = PackedName(index);
        if (folder) {
            WriteWholeFile(std::string(folder) + "/" + name, record.data, record.size);
        } else {
            printf("%-12s %10u bytes\n", name.c_str(), record.size);
        }
    }
    if (step == kStoreDamaged) {
        throw SkpackError("the store is damaged at offset " + std::to_string(offset) +
                          " (a length past the end or a cut length field)");
    }
    return 0;
}

} // namespace

int CommandStore(int argc, char** argv) {
    // The action first, then the line again with the action's own arguments.
    CommandLine any("store");
    // Rest with 0 lets this first pass accept any arguments after the action, so only ACTION is
    // read here.
    any.Positional("ACTION").Rest("ARGUMENTS", 0);
    if (!any.Parse(argc, argv)) {
        puts(kHelp);
        puts(kExitCodesHelp);
        return 0;
    }
    std::string action = any.Get("ACTION");
    // The second parse repeats ACTION so positions match argv, then checks only the chosen
    // action's arguments.
    CommandLine line("store");
    line.Positional("ACTION");
    if (action == "pack") {
        // No FILE makes an empty store: an update may carry no packed file.
        line.Positional("OUT").Rest("FILE", 0).Parse(argc, argv);
        return Pack(line.Get("OUT"), line.All("FILE"));
    }
    if (action == "list") {
        line.Positional("STORE").Parse(argc, argv);
        return ListOrUnpack(ReadWholeFile(line.Get("STORE")), nullptr);
    }
    if (action == "unpack") {
        line.Positional("STORE").Positional("DIR").Parse(argc, argv);
        std::string folder = line.Get("DIR");
        // unpack writes into a folder that must already exist; it makes none.
        if (!IsFolder(folder)) {
            throw SkpackError("no folder " + folder);
        }
        return ListOrUnpack(ReadWholeFile(line.Get("STORE")), folder.c_str());
    }
    // Any other action is a command-line mistake.
    any.Fail("unknown action '" + action + "' (pack, list or unpack)");
}
