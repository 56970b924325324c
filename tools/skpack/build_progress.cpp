/*
 * Tracks how far the packing has got and shows it on one line. Workers report bytes read per file
 * through Read, and the in-order consumer marks each finished file through Taken. A ticker thread
 * redraws every 250 ms until End or the destructor stops it. Taken and the ticker both draw while
 * holding lock_.
 */
#include "tools/skpack/build_progress.h"

#include <algorithm>

namespace {

const std::chrono::milliseconds kTick(250);
// Before this much work the rate says little of the time left.
const double kForetellAfterSeconds = 2.0;

} // namespace

BuildProgress::BuildProgress(ProgressMode mode, const std::vector<PlannedFile>& files,
                             const PackLimits& limits)
    : files_(files), read_(new std::atomic<uint64_t>[files.size()]()), line_(mode),
      start_(std::chrono::steady_clock::now()) {
    expected_.reserve(files.size());
    for (const PlannedFile& file : files) {
        expected_.push_back(LargeEntryReads(file, limits));
        totalBytes_ += file.bytes;
    }
    if (mode != ProgressMode::kHidden) {
        ticker_ = std::thread([this] { Tick(); });
    }
}

BuildProgress::~BuildProgress() {
    if (ticker_.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        ticker_.join();
    }
}

void BuildProgress::Read(size_t index, uint64_t bytes) {
    if (index < files_.size()) {
        read_[index].fetch_add(bytes, std::memory_order_relaxed);
    }
}

void BuildProgress::Taken(size_t index) {
    std::lock_guard<std::mutex> hold(lock_);
    // Assumes files are taken in index order: everything below index + 1 counts as done.
    taken_ = index + 1;
    bytesTaken_ += files_[index].bytes;
    Draw();
}

void BuildProgress::End() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) {
        ticker_.join();
    }
    line_.End();
}

void BuildProgress::Draw() {
    // A large file not yet taken counts for the part of its reads done.
    uint64_t bytes = bytesTaken_;
    for (size_t i = taken_; i < files_.size(); ++i) {
        uint64_t read = read_[i].load(std::memory_order_relaxed);
        // E.g. an 800-byte file expecting 4e9 reads, with 1e9 read so far, adds 200.
        if (expected_[i] != 0 && read != 0) {
            double part = std::min(1.0, static_cast<double>(read) / expected_[i]);
            bytes += static_cast<uint64_t>(part * files_[i].bytes);
        }
    }
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // -1 means no estimate; e.g. 10 s elapsed with 250 of 1000 bytes done gives 10 * 750 / 250 =
    // 30 s.
    long left = -1;
    if (elapsed >= kForetellAfterSeconds && bytes > 0 && bytes < totalBytes_) {
        left = static_cast<long>(elapsed * (totalBytes_ - bytes) / bytes + 0.5);
    }
    line_.Show(taken_, files_.size(), bytes, totalBytes_,
               taken_ < files_.size() ? files_[taken_].destination : "", left);
}

void BuildProgress::Tick() {
    std::unique_lock<std::mutex> hold(lock_);
    // wait_for returns false on a timeout while stop_ is unset, so each tick draws; it returns
    // true once stop_ is set.
    while (!wake_.wait_for(hold, kTick, [this] { return stop_; })) {
        Draw();
    }
}
