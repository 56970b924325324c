// What --json prints: one object on stdout, its keys in the order they were
// set (docs/skpack-json.md).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

typedef nlohmann::ordered_json Json;

// Prints the object, indented, and a newline. Bytes of a name that are not
// UTF-8 (a code page's) are printed as U+FFFD.
void PrintJson(const Json& object);

// "0x%08X", as skpack prints byte sums and checksums everywhere.
std::string HexText(uint32_t value);
