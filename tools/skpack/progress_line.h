// The progress of skpack build on a terminal: one line, drawn again in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ProgressLine {
  public:
    // shown: whether to draw at all (stderr is a terminal and no --quiet).
    explicit ProgressLine(bool shown) : shown_(shown) {}

    // Files and bytes done of all (bytes counting the part of a large file
    // read so far), the file being made ("" for none) and the seconds left as
    // the work so far foretells them (negative: not known yet).
    void Show(size_t files, size_t totalFiles, uint64_t bytes, uint64_t totalBytes,
              const std::string& current, long secondsLeft = -1);
    // Ends the line, once the work is done.
    void End();

  private:
    bool shown_;
    size_t width_ = 0; // of the line drawn last
};
