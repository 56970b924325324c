/*
 * TestPrefix creates a fresh folder under the system temporary folder with mkdtemp and sets
 * SKUPDATE_PREFIX to it, remembering any earlier value. Its destructor restores that value, or
 * unsets the variable, and then deletes the folder tree. Host joins a prefix-relative path to the
 * root, and Write, Read, Exists and Messages all go through it. BytesWithSum builds bytes with a
 * chosen byte sum.
 */
#include "tests/support/test_prefix.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TestPrefix::TestPrefix() {
    std::string pattern = (fs::temp_directory_path() / "skupdate-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern's own buffer, so pattern then holds the path of the
    // folder it created.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
    // Recording whether the variable was set at all, and not just its value, lets the destructor
    // tell "unset" apart from "set to empty".
    if (const char* previous = getenv("SKUPDATE_PREFIX")) {
        hadPrevious_ = true;
        previous_ = previous;
    }
    setenv("SKUPDATE_PREFIX", root_.c_str(), 1);
}

TestPrefix::~TestPrefix() {
    if (hadPrevious_) {
        setenv("SKUPDATE_PREFIX", previous_.c_str(), 1);
    } else {
        unsetenv("SKUPDATE_PREFIX");
    }
    // Removal errors are swallowed so that the destructor never throws.
    std::error_code ignored;
    // Read-only files inside are removed too: the owner can always unlink.
    fs::remove_all(root_, ignored);
}

std::string TestPrefix::Host(const std::string& relative) const {
    return root_ + "/" + relative;
}

void TestPrefix::Write(const std::string& relative, const std::string& bytes) const {
    fs::path path = Host(relative);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The check comes after the write, so a failed open as well as a failed write throws.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string TestPrefix::Read(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened gives an empty string.
    text << in.rdbuf();
    return text.str();
}

bool TestPrefix::Exists(const std::string& relative) const {
    return fs::exists(Host(relative));
}

std::vector<std::string> TestPrefix::Messages() const {
    std::vector<std::string> lines;
    // If there is no messages.log yet, the result is an empty list.
    std::ifstream in(Host("messages.log"));
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The sum is read as a signed 32-bit total, so values of 2^31 and above are built from -128 bytes.
// For example, 300 gives 127, 127, 46, and 0xFFFFFFFF (-1) gives the single byte 0xff.
std::string BytesWithSum(unsigned sum) {
    // Whole bytes of 127 (or -128 for a negative total) and one remainder byte.
    long long target = static_cast<int>(sum);
    std::string bytes;
    char step = target >= 0 ? 127 : static_cast<char>(-128);
    long long stepValue = target >= 0 ? 127 : -128;
    // The loop stops once the remainder fits in one signed byte, between -128 and 127.
    while ((target >= 0 && target > 127) || (target < 0 && target < -128)) {
        bytes.push_back(step);
        target -= stepValue;
    }
    // Going through signed char keeps negative remainders as their two's-complement byte.
    bytes.push_back(static_cast<char>(static_cast<signed char>(target)));
    return bytes;
}
