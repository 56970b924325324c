/*
 * Builds a new update folder in a staging folder beside the requested one, then commits it. The
 * constructor checks the target and makes a randomly named staging folder, which the caller fills
 * through Folder(). PutInPlace swaps or renames the staging folder into place, and Refuse discards
 * it along with the target's update parts. The destructor removes the staging folder unless one of
 * these finished. done_ records that the staging folder is no longer this object's to remove.
 */
#include "tools/skpack/staged_output.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "tools/skpack/files.h"
#include "tools/skpack/system.h"
#include "tools/skpack/update_folder.h"

namespace fs = std::filesystem;

// Names the files an update folder may hold; the constructor refuses a target holding any other
// entry.
const char* const kUpdateParts[4] = {"descriptor.ini", "filelist.ini", "store.bin",
                                     kBuildsFileName};

namespace {

bool IsUpdatePart(const std::string& name) {
    for (const char* part : kUpdateParts) {
        if (name == part) {
            return true;
        }
    }
    return false;
}

// A name beside out that no other build picks: out + a suffix of 64 random bits.
std::string BesideName(const std::string& out, const char* what) {
    // Two 32-bit draws from random_device give the suffix's 16 hex digits.
    std::random_device random;
    char suffix[40];
    snprintf(suffix, sizeof suffix, ".%s-%08x%08x", what, static_cast<unsigned>(random()),
             static_cast<unsigned>(random()));
    return out + suffix;
}

} // namespace

StagedOutput::StagedOutput(const std::string& out) : out_(out) {
    // Trailing slashes are cut, but a lone "/" is kept. This way, names built beside out_ extend
    // the folder's own name instead of making entries inside it, e.g. "out/" gives
    // "out.partial-...".
    while (!out_.empty() && (out_.back() == '/' || out_.back() == '\\') && out_.size() > 1) {
        out_.pop_back();
    }
    std::error_code error;
    if (fs::exists(out_, error)) {
        if (!fs::is_directory(out_, error)) {
            throw UsageError("-o " + out + " is a file, not an update folder");
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(out_, error)) {
            std::string name = entry.path().filename().string();
            if (!IsUpdatePart(name)) {
                throw UsageError("-o " + out + " holds " + name +
                                 ", which is no part of an update: the update folder is "
                                 "replaced whole, so give a folder of its own");
            }
        }
    }
    // Creates the parent so the staging folder beside out_ can be made; any failure here shows in
    // create_directory below.
    fs::path parent = fs::path(out_).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, error);
    }
    staged_ = BesideName(out_, "partial");
    // create_directory is false for a folder that already exists, so a name collision is an error
    // rather than a shared staging folder.
    if (!fs::create_directory(staged_, error)) {
        throw SkpackError("cannot make the folder " + staged_ + " beside " + out +
                          (error ? ": " + error.message() : ""));
    }
}

StagedOutput::~StagedOutput() {
    if (!done_) {
        std::error_code ignored;
        fs::remove_all(staged_, ignored);
    }
}

void StagedOutput::PutInPlace() {
    std::error_code error;
    // Each failed step starts over, as another build may have made or moved the update folder in
    // between; after 8 tries this throws.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!fs::exists(out_, error)) {
            fs::rename(staged_, out_, error);
            if (!error) {
                done_ = true;
                return;
            }
            continue; // another build put its update there meanwhile
        }
        std::string old = BesideName(out_, "replaced");
        if (ExchangeFolders(staged_, out_)) {
            // After a swap the old update sits at staged_, so that is the folder removed.
            old = staged_;
        } else {
            fs::rename(out_, old, error);
            if (error) {
                continue;
            }
            fs::rename(staged_, out_, error);
            if (error) {
                continue; // out_ is missing or another's: the loop sees which
            }
        }
        // A failure to remove the old update is ignored, since the new one is already in place.
        fs::remove_all(old, error);
        done_ = true;
        return;
    }
    throw SkpackError("cannot put the update in place at " + out_ +
                      (error ? ": " + error.message() : "") + " (it is in " + staged_ + ")");
}

void StagedOutput::Refuse() {
    std::error_code ignored;
    fs::remove_all(staged_, ignored);
    done_ = true;
    // Only the named parts are removed, so out_ itself stays, holding no update.
    for (const char* part : kUpdateParts) {
        fs::remove(fs::path(out_) / part, ignored);
    }
}
