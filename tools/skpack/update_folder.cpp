/*
 * Reads an update into an UpdateFolder, either from a folder of its parts or from a file carrying
 * them as resources. From a folder, the three parts are read whole, and the optional builds list
 * is parsed line by line into byte sums. From a file, a PE executable's numbered DATA resources or
 * a resource archive's data entries fill the three parts by id. BuildsText writes the builds list
 * that ReadUpdateFolder reads.
 */
#include "tools/skpack/update_folder.h"

#include <vector>

#include "core/names.h"
#include "format/packed_store.h"
#include "format/resource_archive.h"
#include "tools/skpack/known_builds.h"
#include "tools/skpack/pe_resources.h"

UpdateFolder ReadUpdateFolder(const std::string& folder) {
    UpdateFolder update;
    update.descriptor = ReadWholeFile(folder + "/descriptor.ini");
    update.fileList = ReadWholeFile(folder + "/filelist.ini");
    update.store = ReadWholeFile(folder + "/store.bin");
    std::string buildsPath = folder + "/" + kBuildsFileName;
    if (!IsFile(buildsPath)) {
        return update; // an update folder made by hand names no build
    }
    Bytes text = ReadWholeFile(buildsPath);
    std::string line;
    int number = 0;
    // i runs one past the end, so a last line without a newline is still handled.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') {
            line += static_cast<char>(text[i]);
            continue;
        }
        // Counted before the blank and comment checks, so error messages give the line's number in
        // the file.
        ++number;
        // Cuts the CR of CRLF line ends and any trailing spaces; leading spaces are kept.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (!line.empty() && line[0] != '#') {
            try {
                update.builds.push_back(ParseBuildSum(line));
            } catch (const SkpackError& error) {
                // Prefixes the error with path and line, e.g. "builds-file:3: ...".
                throw SkpackError(buildsPath + ":" + std::to_string(number) + ": " + error.what());
            }
        }
        line.clear();
    }
    return update;
}

UpdateFolder LoadUpdate(const std::string& path) {
    if (IsFolder(path)) {
        return ReadUpdateFolder(path);
    }
    Bytes file = ReadWholeFile(path);
    UpdateFolder update;
    bool found[3] = {false, false, false};
    auto take = [&](uint32_t id, const Bytes& data) {
        Bytes* parts[3] = {&update.descriptor, &update.fileList, &update.store};
        // The three ids from kDescriptorResource up fill the descriptor, file list and store in
        // that order, and other ids are ignored. When an id repeats, the last one's data stays.
        if (id >= kDescriptorResource && id <= kPackedStoreResource) {
            *parts[id - kDescriptorResource] = data;
            found[id - kDescriptorResource] = true;
        }
    };
    if (IsPeFile(file)) {
        for (const PeResource& resource : ReadPeResources(file)) {
            // Only numbered DATA resources count; a named one is skipped.
            if (resource.type == PeName("DATA") && !resource.name.isName) {
                take(resource.name.id, resource.data);
            }
        }
    } else {
        std::vector<ArchiveResource> resources;
        size_t start = 0;
        if (!ParseResourceArchive(file.data(), file.size(), &resources, &start)) {
            throw SkpackError(path +
                              " is neither an update folder nor an updater carrying an update");
        }
        for (const ArchiveResource& resource : resources) {
            if (resource.type == kResourceTypeData) {
                take(resource.id, Bytes(resource.data, resource.data + resource.size));
            }
        }
    }
    // All three parts are required. The builds list is never filled from a file, so it stays empty
    // here.
    if (!found[0] || !found[1] || !found[2]) {
        throw SkpackError(path + " lacks part of an update (DATA 1000, 1001 and 1002)");
    }
    return update;
}

std::string BuildsText(const std::vector<uint32_t>& builds) {
    std::string text = std::string("# The byte sums of the ") + kMainExecutableName +
                       " builds this update is for\r\n";
    for (uint32_t build : builds) {
        // Each sum goes on its own CRLF-ended line. The header starts with '#', which
        // ReadUpdateFolder skips as a comment.
        text += BuildSumText(build) + "\r\n";
    }
    return text;
}

std::string PackedName(size_t index) {
    char name[32]; // "temp" and ".cab" around the 20 digits of the largest index
    PackedFileName(index, name, sizeof name);
    return name;
}
