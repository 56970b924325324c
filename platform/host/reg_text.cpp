/*
 * Reads regedit-style text into a list of keys, each with its named values. LogicalLines first
 * joins continued hex lines, then ParseRegText walks the lines in order. A bracketed header
 * selects an existing key (names compared with HostSameName) or appends a new one. A "[-…]" header
 * removes a key and its sub-keys through IsUnder. Each value line is split by ReadQuoted and
 * turned into bytes by ParseData.
 */
#include "platform/host/reg_text.h"

#include <cstdint>
#include <cstdlib>

#include "format/little_endian.h"
#include "platform/host/host.h"

namespace {

// Every trailing backslash goes, so "[A\B\]" and "[A\B]" name the same key, and a path of only
// backslashes becomes empty.
std::string TrimKeyPath(std::string path) {
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    return path;
}

// Lines joined where a line ends in a backslash (hex data continued), with
// CR LF or LF endings.
std::vector<std::string> LogicalLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    bool continuing = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (continuing) {
            // A continued line's leading indentation is dropped before joining, so `"v"=hex:01,\`
            // followed by `  02` becomes `"v"=hex:01,02`.
            size_t first = line.find_first_not_of(" \t");
            line = first == std::string::npos ? "" : line.substr(first);
        }
        current += line;
        // Only a line holding "=hex" continues, so a quoted string ending in a backslash is not
        // joined to the next line.
        continuing =
            !current.empty() && current.back() == '\\' && current.find("=hex") != std::string::npos;
        if (continuing) {
            current.pop_back();
        } else {
            lines.push_back(current);
            current.clear();
        }
    }
    // A continuation on the last line of the text is still kept.
    if (!current.empty()) {
        lines.push_back(current);
    }
    return lines;
}

// Reads a quoted text starting at text[pos] == '"'; sets pos past the closing
// quote. Only \\ and \" are escapes; any other backslash stands for itself.
bool ReadQuoted(const std::string& text, size_t* pos, std::string* out) {
    // Starts just after the opening quote; on a missing closing quote out keeps the partial text
    // and pos is unchanged.
    size_t i = *pos + 1;
    out->clear();
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            *pos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            out->push_back(text[i + 1]);
            i += 2;
            continue;
        }
        out->push_back(c);
        ++i;
    }
    return false;
}

bool ParseHexBytes(const std::string& list, std::string* out) {
    out->clear();
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (list[i] == ' ' || list[i] == '\t' || list[i] == ',')) {
            ++i;
        }
        if (i >= list.size()) {
            break;
        }
        char* end = nullptr;
        // Each item must be one or two hex digits: "1ff" uses three digits and fails the whole
        // list, while "01, ff" gives bytes 0x01 0xFF. An empty list yields empty data and
        // succeeds.
        long byte = strtol(list.c_str() + i, &end, 16);
        size_t used = static_cast<size_t>(end - (list.c_str() + i));
        if (used == 0 || used > 2 || byte < 0 || byte > 255) {
            return false;
        }
        out->push_back(static_cast<char>(byte));
        i += used;
    }
    return true;
}

// Parses the text after "=": a quoted string, dword:, hex: or hex(N):.
bool ParseData(const std::string& text, std::string* data) {
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        if (!ReadQuoted(text, &pos, data)) {
            return false;
        }
        // String data keeps its terminator, so "ab" is stored as three bytes.
        data->push_back('\0');
        return true;
    }
    if (text.compare(0, 6, "dword:") == 0) {
        char* end = nullptr;
        // Any hex digits are accepted; dword:00000001 is stored as the bytes 01 00 00 00.
        unsigned long value = strtoul(text.c_str() + 6, &end, 16);
        if (end == text.c_str() + 6) {
            return false;
        }
        unsigned char bytes[4];
        WriteLittleEndian32(bytes, static_cast<uint32_t>(value));
        data->assign(bytes, bytes + 4);
        return true;
    }
    if (text.compare(0, 3, "hex") == 0) {
        // Both hex: and hex(N): take the bytes after the first colon; N is not kept.
        size_t colon = text.find(':');
        if (colon == std::string::npos) {
            return false;
        }
        return ParseHexBytes(text.substr(colon + 1), data);
    }
    return false;
}

bool IsUnder(const std::string& path, const std::string& key) {
    if (path.size() < key.size() ||
        !HostSameName(path.substr(0, key.size()).c_str(), key.c_str())) {
        return false;
    }
    // Matches the key itself or a descendant: "A\Bc" is not under "A\B", because the next
    // character must be a backslash.
    return path.size() == key.size() || path[key.size()] == '\\';
}

} // namespace

std::vector<RegTextKey> ParseRegText(const std::string& text) {
    std::vector<RegTextKey> keys;
    RegTextKey* current = nullptr;
    for (const std::string& raw : LogicalLines(text)) {
        size_t first = raw.find_first_not_of(" \t");
        if (first == std::string::npos) {
            continue;
        }
        std::string line = raw.substr(first);
        if (line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            // The last ']' closes the header, so a key name may itself contain ']'.
            size_t close = line.rfind(']');
            if (close == std::string::npos) {
                // A header with no ']' leaves no key selected, so its values are skipped instead
                // of joining the previous key.
                current = nullptr;
                continue;
            }
            std::string path = line.substr(1, close - 1);
            if (!path.empty() && path[0] == '-') {
                std::string removed = TrimKeyPath(path.substr(1));
                // Walks backwards so erasing an element does not skip the one after it.
                for (size_t i = keys.size(); i-- > 0;) {
                    if (IsUnder(keys[i].path, removed)) {
                        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
                    }
                }
                current = nullptr;
                continue;
            }
            path = TrimKeyPath(path);
            current = nullptr;
            // A repeated header reuses the key, so both sections' values merge into it.
            for (RegTextKey& key : keys) {
                if (HostSameName(key.path.c_str(), path.c_str())) {
                    current = &key;
                }
            }
            if (!current) {
                keys.push_back(RegTextKey{path, {}});
                current = &keys.back();
            }
            continue;
        }
        if (!current) {
            continue;
        }
        std::string name;
        size_t pos = 0;
        // '@' is the default value, stored with an empty name.
        if (line[0] == '@') {
            pos = 1;
        } else if (line[0] == '"') {
            if (!ReadQuoted(line, &pos, &name)) {
                continue;
            }
        } else {
            continue;
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
            ++pos;
        }
        if (pos >= line.size() || line[pos] != '=') {
            continue;
        }
        ++pos;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
            ++pos;
        }
        std::string rest = line.substr(pos);
        std::vector<RegTextValue>& values = current->values;
        // The earlier value of the same name is removed first. A replacement therefore goes to the
        // end, "name"=- just deletes, and unparsable data leaves the name with no value.
        for (size_t i = 0; i < values.size(); ++i) {
            if (HostSameName(values[i].name.c_str(), name.c_str())) {
                values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (rest == "-") {
            continue;
        }
        std::string data;
        if (ParseData(rest, &data)) {
            values.push_back(RegTextValue{name, data});
        }
    }
    return keys;
}
