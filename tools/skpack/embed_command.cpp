// skpack embed: puts an update into a built updater executable.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "format/resource_archive.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/known_builds.h"
#include "tools/skpack/options.h"
#include "tools/skpack/pe_resources.h"
#include "tools/skpack/pe_signature.h"
#include "tools/skpack/system.h"
#include "tools/skpack/update_folder.h"

namespace {

const char kHelp[] =
    "usage: skpack embed --stub STUB --update DIR [--accept-build SUM]... -o OUT\n"
    "\n"
    "Writes OUT: the updater STUB carrying the update in DIR (descriptor.ini,\n"
    "filelist.ini and store.bin, as DATA resources 1000, 1001 and 1002). An update\n"
    "STUB already carries is replaced, never kept beside the new one. OUT is read\n"
    "back and checked before the command reports success.\n"
    "STUB is the Windows updater (SkUpdate.exe: its resource section is rewritten,\n"
    "keeping the dialog, the string table and everything else) or the host\n"
    "updater (ELF: the update is appended as a resource archive).\n"
    "\n"
    "OUT accepts the builds the update was made for (DIR/builds.txt, written by\n"
    "skpack build) and every --accept-build SUM (0x... or decimal, repeatable):\n"
    "they go into the spare slots of the updater's known-build table, after the\n"
    "builds compiled into it; any builds STUB accepted before are replaced. More\n"
    "builds than spare slots, or --accept-build 255 (the mark of a free slot), is\n"
    "an error and nothing is written. A build of builds.txt the updater accepts\n"
    "without a slot (compiled into it, or 255) is left out, with a note.\n"
    "\n"
    "A signed STUB's signature would not fit OUT (it covers the stub's bytes):\n"
    "OUT is written unsigned, without the certificate table and with its entry\n"
    "in the header zeroed, and a note on stderr says so. Sign OUT after\n"
    "embedding (osslsigncode sign, or signtool sign on Windows). A table that is\n"
    "not at the end of STUB, where Windows ignores it, is removed the same way\n"
    "(its bytes zeroed where they lie); one that does not fit STUB (past its\n"
    "end, or over its headers or sections) is an error and nothing is written.";

std::vector<ArchiveResource> Resources(const UpdateFolder& update) {
    // Each entry points into the update's byte vectors rather than owning bytes, so the returned
    // list is usable only while update lives; sizes are narrowed to 32 bits.
    auto resource = [](int id, const Bytes& bytes) {
        return ArchiveResource{kResourceTypeData, static_cast<uint32_t>(id), bytes.data(),
                               static_cast<uint32_t>(bytes.size())};
    };
    // The order, descriptor, then file list, then store, is the order VerifyElf expects to find
    // them in.
    return {resource(kDescriptorResource, update.descriptor),
            resource(kFileListResource, update.fileList),
            resource(kPackedStoreResource, update.store)};
}

// The stub without any update it already carries.
size_t StubSize(const Bytes& stub) {
    std::vector<ArchiveResource> carried;
    size_t start = 0;
    // When an archive already follows the stub, start is where it begins and the stub is cut
    // there; with a 100000-byte file whose archive starts at 90000 this gives 90000, and with no
    // archive it gives the whole size.
    return ParseResourceArchive(stub.data(), stub.size(), &carried, &start) ? start : stub.size();
}

void VerifyElf(const std::string& out, const Bytes& expected, size_t stubSize,
               const UpdateFolder& update) {
    // The written file must parse as an archive that starts where the stub ended and must equal
    // out byte for byte; then each resource is compared by position against a fresh
    // Resources(update).
    Bytes written = ReadWholeFile(out);
    std::vector<ArchiveResource> found;
    size_t start = 0;
    if (!ParseResourceArchive(written.data(), written.size(), &found, &start) ||
        start != stubSize || written != expected) {
        throw SkpackError("verification failed: " + out + " does not hold the stub and the update");
    }
    std::vector<ArchiveResource> wanted = Resources(update);
    if (found.size() != wanted.size()) {
        throw SkpackError("verification failed: " + out + " holds the wrong resources");
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (found[i].id != wanted[i].id || found[i].size != wanted[i].size ||
            (wanted[i].size && memcmp(found[i].data, wanted[i].data, wanted[i].size) != 0)) {
            throw SkpackError("verification failed: resource " + std::to_string(wanted[i].id) +
                              " of " + out + " differs from the update");
        }
    }
}

// The DATA resources of the update, in the language the stub's own resources use.
std::vector<PeResource> WithUpdate(std::vector<PeResource> resources, const UpdateFolder& update) {
    // A stub with no resources gets 0x409 (English, United States); otherwise the first resource's
    // language is used.
    uint32_t language = resources.empty() ? 0x409 : resources.front().language;
    const PeResourceKey data = PeName("DATA");
    // Only DATA resources with a numeric id from kDescriptorResource through kPackedStoreResource
    // are dropped, so an earlier update is replaced while named DATA resources and all other types
    // stay.
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [&](const PeResource& r) {
                                       return r.type == data && !r.name.isName &&
                                              r.name.id >= kDescriptorResource &&
                                              r.name.id <= kPackedStoreResource;
                                   }),
                    resources.end());
    const std::pair<int, const Bytes*> parts[] = {{kDescriptorResource, &update.descriptor},
                                                  {kFileListResource, &update.fileList},
                                                  {kPackedStoreResource, &update.store}};
    // The new resources go at the end; their order does not matter, since EmbedIntoPe sorts both
    // lists before comparing.
    for (const auto& [id, bytes] : parts) {
        PeResource resource;
        resource.type = data;
        resource.name = PeId(static_cast<uint32_t>(id));
        resource.language = language;
        resource.data = *bytes;
        resources.push_back(resource);
    }
    return resources;
}

int EmbedIntoPe(Bytes stub, const std::string& stubPath, const UpdateFolder& update,
                const std::vector<uint32_t>& builds, const std::string& outPath) {
    // The certificate table is taken out before the resources are read and rewritten, so OUT
    // carries no table covering STUB's bytes; the note about it waits until every check has
    // passed.
    PeCertificateTable removed = RemovePeCertificateTable(&stub);
    std::vector<PeResource> wanted = WithUpdate(ReadPeResources(stub), update);
    Bytes out = WritePeResources(stub, wanted);
    // Known builds are written into the finished image, and the slots returned are what
    // VerifyKnownBuilds checks in the file read back.
    std::vector<uint32_t> slots = WriteKnownBuilds(&out, builds);
    WriteWholeFile(outPath, out);
    VerifyKnownBuilds(outPath, slots);
    Bytes written = ReadWholeFile(outPath);
    std::vector<PeResource> found = ReadPeResources(written);
    // The key leaves out data, so sorting lines up matching resources whatever order
    // WritePeResources lays them out in, and data is then compared pair by pair.
    auto key = [](const PeResource& r) {
        return std::make_tuple(r.type.isName, r.type.id, r.type.name, r.name.isName, r.name.id,
                               r.name.name, r.language);
    };
    auto byKey = [&](const PeResource& a, const PeResource& b) { return key(a) < key(b); };
    std::sort(wanted.begin(), wanted.end(), byKey);
    std::sort(found.begin(), found.end(), byKey);
    bool same = found.size() == wanted.size();
    for (size_t i = 0; same && i < found.size(); ++i) {
        same = key(found[i]) == key(wanted[i]) && found[i].data == wanted[i].data;
    }
    if (!same) {
        throw SkpackError("verification failed: the resources of " + outPath +
                          " differ from the stub's with the update");
    }
    // The table must be gone from the written file too, not just from the stub in memory.
    if (FindPeCertificateTable(written).place != kNoTable) {
        throw SkpackError("verification failed: " + outPath + " still names a certificate table");
    }
    TellSignatureRemoved(removed, "embed", stubPath, outPath);
    return 0;
}

} // namespace

int CommandEmbed(int argc, char** argv) {
    CommandLine line("embed");
    line.Required("--stub", "STUB")
        .Required("--update", "DIR")
        .Repeated("--accept-build", "SUM")
        .Required("-o", "OUT");
    if (!line.Parse(argc, argv)) {
        puts(kHelp);
        puts(kExitCodesHelp);
        return 0;
    }
    std::string stubPath = line.Get("--stub"), updatePath = line.Get("--update"),
                outPath = line.Get("-o");
    std::vector<uint32_t> accepted = AcceptedBuildOptions(line);
    Bytes stub = ReadWholeFile(stubPath);
    UpdateFolder update = ReadUpdateFolder(updatePath);
    KnownBuilds table = ReadKnownBuilds(stub);
    // Builds from builds.txt that the stub accepts without a slot are dropped here with a note,
    // and the --accept-build values follow them, so update builds take the first spare slots.
    std::vector<uint32_t> builds =
        BuildsNeedingSlots(update.builds, table.slots.data(), table.compiled, "embed", "left out");
    builds.insert(builds.end(), accepted.begin(), accepted.end());
    // PE is tried first; anything else must carry the ELF magic, otherwise nothing is written.
    if (IsPeFile(stub)) {
        EmbedIntoPe(stub, stubPath, update, builds, outPath);
        PrintAcceptedBuilds(outPath);
        return 0;
    }
    static const unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
    if (stub.size() < 4 || memcmp(stub.data(), kElfMagic, 4) != 0) {
        throw SkpackError(stubPath + " is neither a Windows (PE) nor an ELF executable");
    }
    // The ELF stub is cut before any archive it carries, the new archive is appended, and known
    // builds are written over the combined bytes; VerifyElf therefore compares against out as it
    // stands after WriteKnownBuilds.
    size_t stubSize = StubSize(stub);
    std::vector<unsigned char> archive = BuildResourceArchive(Resources(update));
    Bytes out(stub.begin(), stub.begin() + static_cast<std::ptrdiff_t>(stubSize));
    out.insert(out.end(), archive.begin(), archive.end());
    std::vector<uint32_t> slots = WriteKnownBuilds(&out, builds);
    WriteWholeFile(outPath, out);
    // The executable mode is set before the checks read the file back.
    MakeExecutable(outPath);
    VerifyElf(outPath, out, stubSize, update);
    VerifyKnownBuilds(outPath, slots);
    PrintAcceptedBuilds(outPath);
    return 0;
}
