// A throwaway emulated machine for one test: a temporary prefix folder that
// SKUPDATE_PREFIX names while the test runs. When it ends, SKUPDATE_PREFIX names
// again what it named before (or nothing), so prefixes that follow one another or
// a prefix the test run was given are left as they were.
#pragma once

#include <string>
#include <vector>

class TestPrefix {
  public:
    TestPrefix();
    ~TestPrefix();
    TestPrefix(const TestPrefix&) = delete;
    TestPrefix& operator=(const TestPrefix&) = delete;

    const std::string& Root() const {
        return root_;
    }
    // The host path of a path relative to the prefix, e.g. "drive_c/Temp".
    std::string Host(const std::string& relative) const;
    // Writes a file (creating its folders) relative to the prefix.
    void Write(const std::string& relative, const std::string& bytes) const;
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    // The lines of messages.log: every box and dialog shown so far.
    std::vector<std::string> Messages() const;

  private:
    std::string root_;
    bool hadPrevious_ = false;
    std::string previous_;
};

// Bytes whose byte sum is the given 32-bit value (as a build identifier).
std::string BytesWithSum(unsigned sum);
