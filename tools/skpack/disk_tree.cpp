#include "tools/skpack/disk_tree.h"

#include <filesystem>

namespace fs = std::filesystem;

Tree ListTree(const std::string& root) {
    fs::path top = fs::path(root);
    if (!fs::is_directory(top)) {
        throw SkpackError("no folder " + root);
    }
    Tree tree;
    tree.name = root;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (entry.is_regular_file()) {
            tree.files.push_back(
                TreeFile{entry.path().lexically_relative(top).generic_string(), entry.file_size()});
        } else if (!entry.is_directory()) {
            throw SkpackError(entry.path().string() + " is neither a file nor a folder");
        }
    }
    tree.read = [top](const std::string& relative) {
        return ReadWholeFile((top / fs::path(relative)).string());
    };
    tree.readAt = [top](const std::string& relative, uint64_t offset, size_t size, uint8_t* out) {
        InputFile((top / fs::path(relative)).string()).ReadAt(offset, size, out);
    };
    return tree;
}
