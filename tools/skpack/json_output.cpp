/*
 * Prints JSON indented by two spaces, replacing invalid UTF-8 instead of throwing, and formats
 * 32-bit values as eight-digit hex.
 */
#include "tools/skpack/json_output.h"

#include <cstdio>

void PrintJson(const Json& object) {
    std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace);
    printf("%s\n", text.c_str());
}

std::string HexText(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", value);
    return text;
}
