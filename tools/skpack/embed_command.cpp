// skpack embed: puts an update into a built updater executable.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "package/resource_archive.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/update_folder.h"

namespace {

const char kHelp[] =
    "usage: skpack embed --stub STUB --update DIR -o OUT\n"
    "\n"
    "Writes OUT: the updater STUB carrying the update in DIR (descriptor.ini,\n"
    "filelist.ini and store.bin, as DATA resources 1000, 1001 and 1002). An update\n"
    "STUB already carries is replaced, never kept beside the new one. OUT is read\n"
    "back and checked before the command reports success.\n"
    "STUB is the host updater (ELF).";

std::vector<ArchiveResource> Resources(const UpdateFolder& update) {
    auto resource = [](int id, const Bytes& bytes) {
        return ArchiveResource{kResourceTypeData, static_cast<uint32_t>(id), bytes.data(),
                               static_cast<uint32_t>(bytes.size())};
    };
    return {resource(kDescriptorId, update.descriptor), resource(kFileListId, update.fileList),
            resource(kStoreId, update.store)};
}

// The stub without any update it already carries.
size_t StubSize(const Bytes& stub) {
    std::vector<ArchiveResource> carried;
    size_t start = 0;
    return ParseResourceArchive(stub.data(), stub.size(), &carried, &start) ? start : stub.size();
}

void Verify(const std::string& out, const Bytes& stub, size_t stubSize,
            const UpdateFolder& update) {
    Bytes written = ReadWholeFile(out);
    std::vector<ArchiveResource> found;
    size_t start = 0;
    if (!ParseResourceArchive(written.data(), written.size(), &found, &start) ||
        start != stubSize || memcmp(written.data(), stub.data(), stubSize) != 0) {
        throw SkpackError("verification failed: " + out + " does not hold the stub and the update");
    }
    std::vector<ArchiveResource> wanted = Resources(update);
    if (found.size() != wanted.size()) {
        throw SkpackError("verification failed: " + out + " holds the wrong resources");
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (found[i].id != wanted[i].id || found[i].size != wanted[i].size ||
            memcmp(found[i].data, wanted[i].data, wanted[i].size) != 0) {
            throw SkpackError("verification failed: resource " + std::to_string(wanted[i].id) +
                              " of " + out + " differs from the update");
        }
    }
}

} // namespace

int CommandEmbed(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        puts(kHelp);
        return 0;
    }
    std::string stubPath, updatePath, outPath;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) {
            throw SkpackError("option " + option + " needs a value (see 'skpack embed --help')");
        }
        if (option == "--stub") {
            stubPath = argv[++i];
        } else if (option == "--update") {
            updatePath = argv[++i];
        } else if (option == "-o") {
            outPath = argv[++i];
        } else {
            throw SkpackError("unknown option " + option + " (see 'skpack embed --help')");
        }
    }
    if (stubPath.empty() || updatePath.empty() || outPath.empty()) {
        throw SkpackError("needs --stub, --update and -o (see 'skpack embed --help')");
    }
    Bytes stub = ReadWholeFile(stubPath);
    if (stub.size() < 4 || memcmp(stub.data(),
                                  "\x7f"
                                  "ELF",
                                  4) != 0) {
        throw SkpackError(stubPath + " is not an ELF executable");
    }
    UpdateFolder update = ReadUpdateFolder(updatePath);
    size_t stubSize = StubSize(stub);
    std::vector<unsigned char> archive = BuildResourceArchive(Resources(update));
    Bytes out(stub.begin(), stub.begin() + static_cast<std::ptrdiff_t>(stubSize));
    out.insert(out.end(), archive.begin(), archive.end());
    WriteWholeFile(outPath, out);
    chmod(outPath.c_str(), 0755);
    Verify(outPath, stub, stubSize, update);
    return 0;
}
