// Fuzzes the profile (INI) rules of the host backend over any text and names.
//
// Input: section NUL key NUL value NUL text. Every read must stay inside its
// buffer and agree with the others; a write must change one line of the text
// (replace one, or add up to three after a line break) and keep every byte
// before and after it, and what it wrote must read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "format/profile_text.h"

namespace {

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n' || c == '\x1A';
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

std::string Trim(const std::string& s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsBlank(s[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(s[end - 1])) {
        --end;
    }
    return s.substr(begin, end - begin);
}

// The lines of a text with their line breaks, so that they join back into it.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            end += 2;
        } else {
            end += 1;
        }
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

void CheckReads(const std::string& text, const char* section, const char* key) {
    std::string value;
    bool found = ProfileFindValue(text, section, key, &value);
    static const uint32_t kSizes[] = {0, 1, 2, 7, 64};
    for (uint32_t size : kSizes) {
        // Exactly size bytes, so that the sanitizer sees any write past them.
        std::vector<char> buffer(size == 0 ? 1 : size, '#');
        char* data = size == 0 ? nullptr : buffer.data();
        uint32_t copied = ProfileReadString(text, section, key, "dflt", data, size);
        if (size == 0) {
            CHECK(copied == 0);
            continue;
        }
        CHECK(copied < size && buffer[copied] == '\0');
        if (found) {
            CHECK(copied == (value.size() < size - 1 ? value.size() : size - 1));
            CHECK(memcmp(buffer.data(), value.data(), copied) == 0);
        } else {
            CHECK(memcmp(buffer.data(), "dflt", copied) == 0);
        }
    }
    // The buffer reader agrees on every ANSI text, and never says part of a value.
    if (!(text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
          static_cast<unsigned char>(text[1]) == 0xFE)) {
        char held[8];
        bool fits = ProfileFindValueIn(text.data(), text.size(), section, key, held, sizeof held);
        CHECK(fits == (found && value.size() < sizeof held));
        CHECK(!fits || memcmp(held, value.data(), value.size() + 1) == 0);
    }
    int number = ProfileReadInt(text, section, key, -12345);
    CHECK(found && !value.empty() ? number == ProfileParseInt(value) : number == -12345);
}

void CheckWrite(const std::string& text, const char* section, const char* key, const char* value) {
    std::string result;
    if (!ProfileWriteText(text, section, key, value, &result)) {
        return; // the key holds the value already
    }
    // Names and values with line breaks write more than one line; the shape of
    // the change holds only without them.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        return;
    }
    // A UTF-16LE text (FF FE) is written back whole, re-encoded: its bytes have
    // no such shape.
    if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') {
        return;
    }
    std::vector<std::string> before = Lines(text);
    std::vector<std::string> after = Lines(result);
    size_t same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same]) {
        ++same;
    }
    size_t sameTail = 0;
    while (sameTail + same < before.size() && sameTail + same < after.size() &&
           before[before.size() - 1 - sameTail] == after[after.size() - 1 - sameTail]) {
        ++sameTail;
    }
    size_t removed = before.size() - same - sameTail;
    size_t added = after.size() - same - sameTail;
    // One line replaced, or new lines added; a last line without a line break
    // counts as replaced when the write gives it one.
    CHECK(removed <= 1);
    CHECK(added >= 1 && added <= 3);
    if (removed == 1 && added > 1) {
        CHECK(same + 1 == before.size() && after[same] == before[same] + "\r\n");
    }
    // Every byte before the changed line is where it was.
    size_t prefix = 0;
    for (size_t i = 0; i < same; ++i) {
        prefix += before[i].size();
    }
    CHECK(result.compare(0, prefix, text, 0, prefix) == 0);

    // What was written reads back, where the key cannot be mistaken for
    // something else: '=' in it, a '[' that makes its line a header, or a name
    // that starts the text with the UTF-16 mark (FF FE), which makes it another
    // file.
    std::string trimmedKey = Trim(key);
    bool unicodeMarkAdded = result.compare(0, 2, "\xFF\xFE") == 0;
    if (trimmedKey.find('=') != std::string::npos ||
        (!trimmedKey.empty() && trimmedKey[0] == '[') || unicodeMarkAdded) {
        return;
    }
    std::string expected = Trim(value);
    if (expected.size() >= 2 && (expected[0] == '"' || expected[0] == '\'') &&
        expected.back() == expected[0]) {
        expected = expected.substr(1, expected.size() - 2);
    }
    std::string readBack;
    CHECK(ProfileFindValue(result, section, key, &readBack));
    CHECK(readBack == expected);
    // Writing it again changes nothing, except where the written value ends in
    // blanks: the file keeps them, the comparison with what it holds does not.
    std::string again;
    std::string written = value;
    written.erase(0, written.find_first_not_of(" \t\v\f\x1A"));
    CHECK(ProfileWriteText(result, section, key, value, &again) ==
          (!written.empty() && IsBlank(written.back())));
}

// The listing of sections: the lines before any header first, then every
// header, and reads search one section of each name only.
void CheckSections(const std::string& text) {
    std::vector<ProfileSection> sections = ProfileSections(text);
    CHECK(!sections.empty() && sections[0].name.empty() && sections[0].searched);
    std::set<std::string> searched;
    for (const ProfileSection& section : sections) {
        std::string folded = section.name;
        for (char& c : folded) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        }
        CHECK(!section.searched || searched.insert(folded).second);
        CHECK(section.name == Trim(section.name));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string names[3];
    size_t pos = 0;
    for (std::string& name : names) {
        size_t end = input.find('\0', pos);
        if (end == std::string::npos) {
            return 0;
        }
        name = input.substr(pos, end - pos);
        pos = end + 1;
    }
    std::string text = input.substr(pos);
    CheckReads(text, names[0].c_str(), names[1].c_str());
    CheckWrite(text, names[0].c_str(), names[1].c_str(), names[2].c_str());
    CheckSections(text);
    return 0;
}
