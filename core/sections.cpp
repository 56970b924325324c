#include "core/sections.h"

#include <cstring>

int SectionNamed(const char* name) {
    for (int id = 0; id < kSectionCount; ++id) {
        if (strcmp(kSections[id].name, name) == 0) {
            return id;
        }
    }
    return kSectionCount;
}
