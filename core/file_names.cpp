#include "core/file_names.h"

#include <cstring>

namespace {

unsigned char Fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

} // namespace

bool SameFileName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = Fold(static_cast<unsigned char>(*a));
        if (x != Fold(static_cast<unsigned char>(*b))) {
            return false;
        }
        if (x == 0) {
            return true;
        }
    }
}

bool IsSafeDestinationName(const char* name) {
    if (name[0] == 0 || name[0] == '\\' || name[0] == '/') {
        return false;
    }
    const char* component = name;
    for (const char* p = name;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\' || c == '/' || c == 0) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') {
                return false;
            }
            if (c == 0) {
                return true;
            }
            component = p + 1;
            continue;
        }
        if (c < 32 || strchr(":<>\"|?*", c)) {
            return false;
        }
    }
}

bool MayNameAnotherFile(const char* name) {
    size_t length = strlen(name);
    return length > 0 &&
           (name[length - 1] == '.' || name[length - 1] == ' ' || strchr(name, '~') != nullptr);
}
