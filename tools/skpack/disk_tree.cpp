#include "tools/skpack/disk_tree.h"

#include <filesystem>

#include "tools/skpack/system.h"

namespace fs = std::filesystem;

Tree ListTree(const std::string& root) {
    fs::path top = fs::path(root);
    if (!fs::is_directory(top)) {
        throw SkpackError("no folder " + root);
    }
    Tree tree;
    tree.name = root;
    // A link would ship whatever it points to (a key, a password file of the
    // build machine): none is followed, and each is named.
    std::string links;
    // Each step of the walk names the folder it could not read (the library's
    // own words name none).
    std::error_code error;
    auto it = fs::recursive_directory_iterator(top, error);
    if (error) {
        throw SkpackError("cannot read the folder " + root + ": " + error.message());
    }
    for (; it != fs::recursive_directory_iterator();) {
        const fs::directory_entry& entry = *it;
        if (IsLink(entry.path().string())) {
            links += (links.empty() ? "" : ", ") + entry.path().string();
            it.disable_recursion_pending();
        } else if (entry.is_regular_file()) {
            tree.files.push_back(
                TreeFile{entry.path().lexically_relative(top).generic_string(), entry.file_size()});
        } else if (!entry.is_directory()) {
            throw SkpackError(entry.path().string() + " is neither a file nor a folder");
        }
        // The step after a folder enters it; after a file, reads on in its folder.
        fs::path step = entry.is_directory() && !IsLink(entry.path().string())
                            ? entry.path()
                            : entry.path().parent_path();
        it.increment(error);
        if (error) {
            throw SkpackError("cannot read the folder " + step.string() + ": " + error.message());
        }
    }
    if (!links.empty()) {
        throw SkpackError("links are not followed out of a tree; " + root + " holds: " + links);
    }
    tree.read = [top](const std::string& relative) {
        return ReadWholeFile((top / fs::path(relative)).string());
    };
    tree.readAt = [top](const std::string& relative, uint64_t offset, size_t size, uint8_t* out) {
        InputFile((top / fs::path(relative)).string()).ReadAt(offset, size, out);
    };
    return tree;
}
