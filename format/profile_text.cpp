#include "format/profile_text.h"

#include <cstring>
#include <set>
#include <vector>

namespace {

// The system reads an integer through a 30-character buffer, so only the first
// 29 characters of the value take part (measured under Wine: 28 zeros and "12"
// read as 1).
const size_t kIntChars = 29;

// Ctrl-Z, the old end-of-file mark of text files, counts as a blank.
const char kCtrlZ = '\x1A';

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n' || c == kCtrlZ;
}

// Windows-1252, the ANSI code page of the machines the updater meets: the
// characters of bytes 0x80-0x9F (the others are the same number in Unicode).
// The five bytes the page leaves free stand for themselves, as the system maps
// them.
const uint16_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint16_t UnicodeOfAnsi(unsigned char c) {
    return c >= 0x80 && c < 0xA0 ? kAnsiHigh[c - 0x80] : c;
}

char AnsiOfUnicode(uint16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        return static_cast<char>(u);
    }
    for (int i = 0; i < 32; ++i) {
        if (kAnsiHigh[i] == u) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

bool IsUtf16Text(const std::string& bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

// The ANSI text of a UTF-16LE file (after its mark). Each 16-bit unit the code
// page lacks reads as '?', so a surrogate pair gives two (measured under Wine);
// an odd last byte is dropped.
std::string AnsiFromUtf16(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text +=
            AnsiOfUnicode(static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

// A UTF-16LE file, with its mark, of an ANSI text.
std::string Utf16FromAnsi(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + text.size() * 2);
    for (char c : text) {
        uint16_t u = UnicodeOfAnsi(static_cast<unsigned char>(c));
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// A range of bytes [begin, end).
struct Span {
    const char* begin;
    const char* end;

    size_t Size() const {
        return static_cast<size_t>(end - begin);
    }
};

Span Trim(Span s) {
    while (s.begin < s.end && IsBlank(*s.begin)) {
        ++s.begin;
    }
    while (s.end > s.begin && IsBlank(s.end[-1])) {
        --s.end;
    }
    return s;
}

Span TrimName(const char* name) {
    return Trim(Span{name, name + strlen(name)});
}

const char* SkipLeadingBlanks(const char* s) {
    while (IsBlank(*s)) {
        ++s;
    }
    return s;
}

char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string Folded(Span name) {
    std::string folded(name.begin, name.Size());
    for (char& c : folded) {
        c = Fold(c);
    }
    return folded;
}

bool SameName(Span a, Span b) {
    if (a.Size() != b.Size()) {
        return false;
    }
    for (size_t i = 0; i < a.Size(); ++i) {
        if (Fold(a.begin[i]) != Fold(b.begin[i])) {
            return false;
        }
    }
    return true;
}

enum LineKind { kBlankLine, kHeaderLine, kKeyLine };

struct Line {
    LineKind kind;
    size_t begin;  // offset of its first byte
    size_t next;   // offset just past its line break (the text's end when it has none)
    bool broken;   // ends in a line break
    Span name;     // the section's name, or the key
    bool hasValue; // a key line with '='
    Span value;    // trimmed, quotes kept
};

Line ClassifyLine(const char* base, size_t begin, size_t end, size_t next) {
    Line line = {kBlankLine, begin, next, next > end, {base, base}, false, {base, base}};
    Span text = Trim(Span{base + begin, base + end});
    if (text.Size() == 0) {
        return line;
    }
    if (*text.begin == '[') {
        const char* close = text.end;
        while (close > text.begin + 1 && close[-1] != ']') {
            --close;
        }
        if (close > text.begin + 1) {
            line.kind = kHeaderLine;
            line.name = Trim(Span{text.begin + 1, close - 1});
            return line;
        }
    }
    line.kind = kKeyLine;
    const char* equals = static_cast<const char*>(memchr(text.begin, '=', text.Size()));
    if (!equals) {
        line.name = text;
        return line;
    }
    line.name = Trim(Span{text.begin, equals});
    line.hasValue = true;
    line.value = Trim(Span{equals + 1, text.end});
    return line;
}

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    const char* base = text.data();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && !IsLineBreak(text[end])) {
            ++end;
        }
        size_t next = end;
        if (next < text.size()) {
            next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
        }
        lines.push_back(ClassifyLine(base, pos, end, next));
        pos = next;
    }
    return lines;
}

// Where a key lives, or would go, in the first section of a name.
struct Place {
    bool sectionFound = false;
    const Line* key = nullptr; // the first line of the key, if any
    size_t insertAt = 0;       // just past the section's last non-blank line
    bool insertNeedsBreak = false;
};

Place Locate(const std::vector<Line>& lines, const char* section, const char* key) {
    Span wantedSection = TrimName(section);
    Span wantedKey = TrimName(key);
    Place place;
    // The lines before the first header form the section with the empty name.
    place.sectionFound = wantedSection.Size() == 0;
    for (const Line& line : lines) {
        if (line.kind == kHeaderLine) {
            if (place.sectionFound) {
                break; // only the first section of the name counts
            }
            place.sectionFound = SameName(line.name, wantedSection);
        }
        if (!place.sectionFound || line.kind == kBlankLine) {
            continue;
        }
        if (line.kind == kKeyLine && SameName(line.name, wantedKey)) {
            place.key = &line;
            break;
        }
        place.insertAt = line.next;
        place.insertNeedsBreak = !line.broken;
    }
    return place;
}

Span Unquote(Span value) {
    if (value.Size() >= 2 && (*value.begin == '"' || *value.begin == '\'') &&
        value.end[-1] == *value.begin) {
        return Span{value.begin + 1, value.end - 1};
    }
    return value;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 99;
}

} // namespace

bool ProfileFindValue(const std::string& text, const char* section, const char* key,
                      std::string* value) {
    return ProfileIndex(text).Find(section, key, value);
}

ProfileIndex::ProfileIndex(const std::string& bytes) {
    std::string decoded = IsUtf16Text(bytes) ? AnsiFromUtf16(bytes) : std::string();
    const std::string& text = IsUtf16Text(bytes) ? decoded : bytes;
    // Lines before the first header form the section with the empty name; a
    // later section of a name already seen is never searched.
    std::set<std::string> seen = {""};
    auto* current = &sections_[""];
    for (const Line& line : SplitLines(text)) {
        if (line.kind == kHeaderLine) {
            std::string name = Folded(line.name);
            current = seen.insert(name).second ? &sections_[name] : nullptr;
        } else if (line.kind == kKeyLine && current) {
            Span value = Unquote(line.value);
            current->emplace(Folded(line.name),
                             std::make_pair(line.hasValue, std::string(value.begin, value.Size())));
        }
    }
}

std::vector<ProfileSection> ProfileSections(const std::string& bytes) {
    std::string decoded = IsUtf16Text(bytes) ? AnsiFromUtf16(bytes) : std::string();
    const std::string& text = IsUtf16Text(bytes) ? decoded : bytes;
    std::vector<ProfileSection> sections = {{"", {}, true}};
    std::set<std::string> seen = {""}; // as ProfileIndex: "[]" later is never searched
    for (const Line& line : SplitLines(text)) {
        if (line.kind == kHeaderLine) {
            bool first = seen.insert(Folded(line.name)).second;
            sections.push_back({std::string(line.name.begin, line.name.Size()), {}, first});
        } else if (line.kind == kKeyLine && line.hasValue) {
            sections.back().keys.emplace_back(line.name.begin, line.name.Size());
        }
    }
    return sections;
}

void ProfileVisitSection(const char* text, size_t size, const char* section,
                         ProfileKeyVisitor visit, void* context) {
    if (!section || (size >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
                     static_cast<unsigned char>(text[1]) == 0xFE)) {
        return;
    }
    Span wantedSection = TrimName(section);
    // The lines before the first header form the section with the empty name,
    // and only the first section of a name is read.
    bool inSection = wantedSection.Size() == 0;
    size_t pos = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && !IsLineBreak(text[end])) {
            ++end;
        }
        size_t next = end;
        if (next < size) {
            next += text[next] == '\r' && next + 1 < size && text[next + 1] == '\n' ? 2 : 1;
        }
        Line line = ClassifyLine(text, pos, end, next);
        pos = next;
        if (line.kind == kHeaderLine) {
            if (inSection) {
                return;
            }
            inSection = SameName(line.name, wantedSection);
        } else if (inSection && line.kind == kKeyLine) {
            Span value = Unquote(line.value);
            if (!visit(line.name.begin, line.name.Size(), line.hasValue ? value.begin : nullptr,
                       value.Size(), context)) {
                return;
            }
        }
    }
}

namespace {

struct FindInText {
    Span key;
    char* value;
    size_t valueSize;
    bool found;
};

bool TakeFirstOfName(const char* key, size_t keyLength, const char* value, size_t valueLength,
                     void* context) {
    FindInText& find = *static_cast<FindInText*>(context);
    if (!SameName(Span{key, key + keyLength}, find.key)) {
        return true;
    }
    // The first key of the name wins, with or without a value.
    if (value && valueLength < find.valueSize) {
        memcpy(find.value, value, valueLength);
        find.value[valueLength] = 0;
        find.found = true;
    }
    return false;
}

} // namespace

bool ProfileFindValueIn(const char* text, size_t size, const char* section, const char* key,
                        char* value, size_t valueSize) {
    if (valueSize == 0) {
        return false;
    }
    value[0] = 0;
    if (!key) {
        return false;
    }
    FindInText find = {TrimName(key), value, valueSize, false};
    ProfileVisitSection(text, size, section, TakeFirstOfName, &find);
    return find.found;
}

bool ProfileIndex::Find(const char* section, const char* key, std::string* value) const {
    if (!section || !key) {
        return false;
    }
    auto foundSection = sections_.find(Folded(TrimName(section)));
    if (foundSection == sections_.end()) {
        return false;
    }
    auto foundKey = foundSection->second.find(Folded(TrimName(key)));
    if (foundKey == foundSection->second.end() || !foundKey->second.first) {
        return false;
    }
    *value = foundKey->second.second;
    return true;
}

int ProfileParseInt(const std::string& value) {
    return ProfileParseInt(value.data(), value.size());
}

int ProfileParseInt(const char* value, size_t size) {
    size_t end = size < kIntChars ? size : kIntChars;
    size_t i = 0;
    while (i < end && static_cast<unsigned char>(value[i]) <= ' ') {
        ++i;
    }
    bool negative = false;
    if (i < end && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    int base = 10;
    if (i + 1 < end && value[i] == '0') {
        char mark = value[i + 1];
        base = mark == 'x' ? 16 : mark == 'o' ? 8 : mark == 'b' ? 2 : 10;
        if (base != 10) {
            i += 2;
        }
    }
    uint32_t result = 0;
    for (; i < end; ++i) {
        int digit = DigitValue(value[i]);
        if (digit >= base) {
            break;
        }
        result = result * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    }
    if (negative) {
        result = 0u - result;
    }
    return static_cast<int>(result);
}

int ProfileReadInt(const std::string& text, const char* section, const char* key,
                   int defaultValue) {
    return ProfileReadInt(ProfileIndex(text), section, key, defaultValue);
}

int ProfileReadInt(const ProfileIndex& index, const char* section, const char* key,
                   int defaultValue) {
    std::string value;
    if (!index.Find(section, key, &value) || value.empty()) {
        return defaultValue;
    }
    return ProfileParseInt(value);
}

uint32_t ProfileReadString(const std::string& text, const char* section, const char* key,
                           const char* defaultValue, char* buffer, uint32_t size) {
    return ProfileReadString(ProfileIndex(text), section, key, defaultValue, buffer, size);
}

uint32_t ProfileReadString(const ProfileIndex& index, const char* section, const char* key,
                           const char* defaultValue, char* buffer, uint32_t size) {
    std::string value;
    if (!index.Find(section, key, &value)) {
        value = defaultValue ? defaultValue : "";
        while (value.size() > 1 && value.back() == ' ') {
            value.pop_back();
        }
    }
    if (size == 0) {
        return 0;
    }
    size_t length = value.size() < size - 1 ? value.size() : size - 1;
    memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

namespace {

// ProfileWriteText over an ANSI text.
bool WriteAnsiText(const std::string& text, const char* section, const char* key, const char* value,
                   std::string* result) {
    const char* newValue = SkipLeadingBlanks(value);
    std::vector<Line> lines = SplitLines(text);
    Place place = Locate(lines, section, key);
    if (place.key) {
        const Line& line = *place.key;
        if (line.hasValue && line.value.Size() == strlen(newValue) &&
            memcmp(line.value.begin, newValue, line.value.Size()) == 0) {
            return false;
        }
        std::string replaced(line.name.begin, line.name.Size());
        replaced += "=";
        replaced += newValue;
        replaced += "\r\n";
        *result = text.substr(0, line.begin) + replaced + text.substr(line.next);
        return true;
    }
    std::string entry = SkipLeadingBlanks(key);
    entry += "=";
    entry += newValue;
    entry += "\r\n";
    if (place.sectionFound) {
        *result = text.substr(0, place.insertAt) + (place.insertNeedsBreak ? "\r\n" : "") + entry +
                  text.substr(place.insertAt);
        return true;
    }
    *result = text;
    if (!result->empty() && !IsLineBreak(result->back())) {
        *result += "\r\n";
    }
    *result += "[";
    *result += SkipLeadingBlanks(section);
    *result += "]\r\n";
    *result += entry;
    return true;
}

} // namespace

bool ProfileWriteText(const std::string& text, const char* section, const char* key,
                      const char* value, std::string* result) {
    if (!section || !key || !value) {
        return false;
    }
    if (!IsUtf16Text(text)) {
        return WriteAnsiText(text, section, key, value, result);
    }
    // A Unicode file stays one: its text is edited as ANSI and written back.
    std::string edited;
    if (!WriteAnsiText(AnsiFromUtf16(text), section, key, value, &edited)) {
        return false;
    }
    *result = Utf16FromAnsi(edited);
    return true;
}
