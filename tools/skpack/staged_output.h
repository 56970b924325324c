// The update folder written as one: made in a new folder beside its place and
// put there whole at the end, so that no reader, and no other build into the
// same folder, ever meets a mix of two updates or a half-written one.
#pragma once

#include <string>

// The parts of an update folder (tools/skpack/update_folder.h).
extern const char* const kUpdateParts[4];

class StagedOutput {
  public:
    // Checks the update folder out (a folder that holds anything but an
    // update's parts is not one to replace: UsageError) and makes the new
    // folder beside it.
    explicit StagedOutput(const std::string& out);
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Where the update is written meanwhile.
    const std::string& Folder() const {
        return staged_;
    }
    // The update folder becomes the staged one, whole: where the system can,
    // in one step; else the old one is moved aside first (a reader then finds
    // no update for a moment, never part of one). Another build that put its
    // own update there meanwhile is replaced: the last to finish stands.
    void PutInPlace();
    // The staged folder goes, and the update folder's parts with it: a
    // refused update leaves none for a pipeline to ship by mistake.
    void Refuse();

  private:
    std::string out_;
    std::string staged_;
    bool done_ = false;
};
