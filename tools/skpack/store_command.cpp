// skpack store: make, list and unpack a packed-file store.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "format/packed_store.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"

namespace {

const char kHelp[] = "usage: skpack store pack OUT FILE...\n"
                     "       skpack store list STORE\n"
                     "       skpack store unpack STORE DIR\n"
                     "\n"
                     "The packed-file store holds an update's packed files as records of a 4-byte\n"
                     "little-endian length and the bytes. The k-th record (from 0) is unpacked as\n"
                     "temp<k+2>.cab, as the updater does. FILEs are stored as they are: compress\n"
                     "them first (skpack compress).";

void PutLength(Bytes* out, uint32_t n) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
}

int Pack(int argc, char** argv) {
    if (argc < 3) {
        throw SkpackError("pack expects OUT and at least one FILE");
    }
    Bytes store;
    for (int i = 3; i < argc; ++i) {
        Bytes file = ReadWholeFile(argv[i]);
        if (file.size() > 0xFFFFFFFFu) {
            throw SkpackError(std::string(argv[i]) + " is larger than a record can hold");
        }
        PutLength(&store, static_cast<uint32_t>(file.size()));
        store.insert(store.end(), file.begin(), file.end());
    }
    WriteWholeFile(argv[2], store);
    return 0;
}

int ListOrUnpack(const Bytes& store, const char* folder) {
    size_t offset = 0;
    StoreRecord record;
    StoreStep step;
    int number = 2;
    while ((step = NextStoreRecord(store.data(), store.size(), &offset, &record)) == kStoreRecord) {
        std::string name = "temp" + std::to_string(number++) + ".cab";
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
    if (WantsHelp(argc, argv)) {
        puts(kHelp);
        return 0;
    }
    const char* action = argc > 1 ? argv[1] : "";
    if (strcmp(action, "pack") == 0) {
        return Pack(argc, argv);
    }
    if (strcmp(action, "list") == 0 && argc == 3) {
        return ListOrUnpack(ReadWholeFile(argv[2]), nullptr);
    }
    if (strcmp(action, "unpack") == 0 && argc == 4) {
        struct stat st;
        if (stat(argv[3], &st) != 0 || !S_ISDIR(st.st_mode)) {
            throw SkpackError(std::string("no folder ") + argv[3]);
        }
        return ListOrUnpack(ReadWholeFile(argv[2]), argv[3]);
    }
    throw SkpackError("expects pack, list or unpack (see 'skpack store --help')");
}
