// The progress of skpack build (progress_line.h): the files taken so far, and
// the part read of each large file being made (one of 1.5 GB takes minutes),
// with the time left as the work so far foretells it. Drawn when a file is
// taken and four times a second between, by a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/skpack/entry_packing.h"
#include "tools/skpack/progress_line.h"
#include "tools/skpack/update_plan.h"

class BuildProgress {
  public:
    BuildProgress(ProgressMode mode, const std::vector<PlannedFile>& files,
                  const PackLimits& limits);
    ~BuildProgress();
    BuildProgress(const BuildProgress&) = delete;
    BuildProgress& operator=(const BuildProgress&) = delete;

    // bytes more of file index were read (from the thread that packs it).
    void Read(size_t index, uint64_t bytes);
    // File index is done and taken, in the plan's order.
    void Taken(size_t index);
    // Ends the line once the work is done.
    void End();

  private:
    void Draw(); // with lock_ held
    void Tick();

    const std::vector<PlannedFile>& files_;
    std::vector<uint64_t> expected_;                // LargeEntryReads of each file
    std::unique_ptr<std::atomic<uint64_t>[]> read_; // read so far of each
    ProgressLine line_;
    std::mutex lock_;
    size_t taken_ = 0;
    uint64_t bytesTaken_ = 0, totalBytes_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread ticker_;
};
