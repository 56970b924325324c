// The registry text format that regedit exports and imports ("REGEDIT4" or
// "Windows Registry Editor Version 5.00" as 8-bit text), read into keys and
// values. The host backend keeps its emulated registry in this format, so the
// same fixture serves the host and a Wine prefix (imported with regedit).
#pragma once

#include <string>
#include <vector>

struct RegTextValue {
    std::string name; // empty for the default value ("@")
    std::string data; // the value's bytes; a string's include its terminator
};

struct RegTextKey {
    std::string path; // full path from the root name, e.g. "HKEY_CLASSES_ROOT\.skx"
    std::vector<RegTextValue> values;
};

// Reads every key of the text, in order of first appearance. A key named twice
// collects the values of both; a later value of the same name replaces the
// earlier. "[-KEY]" removes a key and its sub-keys, "name"=- removes a value.
// Lines it does not understand are skipped.
std::vector<RegTextKey> ParseRegText(const std::string& text);
