/*
 * Draws skpack build's progress on stderr in the form the constructor's mode chose. Hidden draws
 * nothing. On a terminal, each Show redraws one line after a carriage return, and End closes it
 * with a newline. In a log, Show writes a full line at most once per kLogEvery. width_ carries the
 * last terminal line's length between calls, and lastLogged_ the time of the last log line, so the
 * first log line waits a full interval after construction.
 */
#include "tools/skpack/progress_line.h"

#include <algorithm>
#include <cstdio>

namespace {

// The line stays within a terminal's 80 columns, with room for the cursor.
const size_t kLineWidth = 78;

} // namespace

void ProgressLine::Show(size_t files, size_t totalFiles, uint64_t bytes, uint64_t totalBytes,
                        const std::string& current, long secondsLeft) {
    if (mode_ == ProgressMode::kHidden) {
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (mode_ == ProgressMode::kLog && now - lastLogged_ < kLogEvery) {
        return;
    }
    char counts[128];
    int length =
        snprintf(counts, sizeof counts, "%zu of %zu files, %.1f of %.1f MB", files, totalFiles,
                 static_cast<double>(bytes) / 1e6, static_cast<double>(totalBytes) / 1e6);
    // The time left is added only when known and when the counts fit the buffer; for example, 125
    // s gives ", 2:05 left".
    if (secondsLeft >= 0 && length > 0 && static_cast<size_t>(length) < sizeof counts) {
        snprintf(counts + length, sizeof counts - length, ", %ld:%02ld left", secondsLeft / 60,
                 secondsLeft % 60);
    }
    std::string line = counts;
    if (mode_ == ProgressMode::kLog) {
        lastLogged_ = now;
        fprintf(stderr, "skpack build: %s%s%s\n", counts, current.empty() ? "" : ", making ",
                current.c_str());
        fflush(stderr);
        return;
    }
    // A long name keeps its end, which tells the file.
    const size_t room = kLineWidth > line.size() + 2 ? kLineWidth - line.size() - 2 : 0;
    if (!current.empty() && room > 3) {
        line += "  " + (current.size() > room ? "..." + current.substr(current.size() - room + 3)
                                              : current);
    }
    size_t drawn = line.size();
    line.resize(std::max(drawn, width_), ' '); // blank out a longer earlier line
    // Stores the visible length rather than the padded one, so the next call pads only over text
    // actually on screen.
    width_ = drawn;
    fprintf(stderr, "\r%s", line.c_str());
    fflush(stderr);
}

void ProgressLine::End() {
    // Only a terminal line is left open; each log line already ended with its own newline.
    if (mode_ == ProgressMode::kTerminal) {
        fputc('\n', stderr);
    }
}
