// The progress of skpack build: on a terminal one line, drawn again in place;
// elsewhere (a CI job's log) a line of its own every 30 s, so that a long
// build is never silent for long (CI systems end jobs silent for minutes).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

enum class ProgressMode {
    kHidden,   // --quiet or --json
    kTerminal, // stderr is a terminal
    kLog,      // anything else
};

class ProgressLine {
  public:
    explicit ProgressLine(ProgressMode mode)
        : mode_(mode), lastLogged_(std::chrono::steady_clock::now()) {}

    // Files and bytes done of all (bytes counting the part of a large file
    // read so far), the file being made ("" for none) and the seconds left as
    // the work so far foretells them (negative: not known yet).
    void Show(size_t files, size_t totalFiles, uint64_t bytes, uint64_t totalBytes,
              const std::string& current, long secondsLeft = -1);
    // Ends the line, once the work is done.
    void End();

    // How often a log's line comes at the least.
    static constexpr std::chrono::seconds kLogEvery{30};

  private:
    ProgressMode mode_;
    size_t width_ = 0; // of the line drawn last
    std::chrono::steady_clock::time_point lastLogged_;
};
