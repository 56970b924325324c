// File helpers of skpack: whole files in and out, errors as exceptions that
// main turns into one line on stderr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// A failure to report to the user as "skpack: MESSAGE".
struct SkpackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A mistake on the command line: main exits 2 for it, so that a script tells
// it from a problem found (1).
struct UsageError : SkpackError {
    using SkpackError::SkpackError;
};

// The exit codes of every command.
const int kExitDone = 0;     // done, or no problem found
const int kExitProblems = 1; // problems found, the update would fail, or an error
const int kExitUsage = 2;    // a mistake on the command line

Bytes ReadWholeFile(const std::string& path);
// True when path names a folder (a file) that is there; false on any error.
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);
// Writes through a temporary file beside path and renames it over path, so a
// failed write never leaves a half-written output.
void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);
inline void WriteWholeFile(const std::string& path, const Bytes& data) {
    WriteWholeFile(path, data.data(), data.size());
}

// A file read a piece at a time, for files too large to hold.
class InputFile {
  public:
    explicit InputFile(const std::string& path);
    uint64_t Size() const {
        return size_;
    }
    // Reads size bytes from offset into out; throws unless they are all there.
    void ReadAt(uint64_t offset, size_t size, uint8_t* out);

  private:
    std::string path_;
    std::ifstream in_;
    uint64_t size_ = 0;
};

// A file written through a temporary file beside it: Commit flushes it to the
// disk and renames it over path; without Commit the temporary file is removed.
class OutputFile {
  public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    void Write(const uint8_t* data, size_t size);
    void Commit();

  private:
    std::string path_, temporary_;
    FILE* file_ = nullptr;
};

// Removes a file when it is there.
void RemoveFile(const std::string& path);
