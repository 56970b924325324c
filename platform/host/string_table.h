// The host backend's string table, generated at build time from the
// resources' strings.rc.
#pragma once

struct HostString {
    int id;
    const char* text;
};

extern const HostString kHostStrings[];
extern const int kHostStringCount;
