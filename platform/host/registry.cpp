// The registry, read from <prefix>/registry.reg. Keys under HKEY_CLASSES_ROOT
// are also found where Windows merges them from: "Software\Classes" of
// HKEY_CURRENT_USER (first) and of HKEY_LOCAL_MACHINE; kOsMachineClasses reads
// HKEY_CLASSES_ROOT's keys of the file and the machine's without the user's.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/reg_text.h"
#include "platform/platform.h"

namespace {

struct OpenKey {
    std::vector<RegTextValue> values;
};

std::vector<std::string> CandidatePaths(OsRegistryRoot root, const std::string& path) {
    switch (root) {
    case kOsClassesRoot:
        return {"HKEY_CURRENT_USER\\Software\\Classes\\" + path, "HKEY_CLASSES_ROOT\\" + path,
                "HKEY_LOCAL_MACHINE\\Software\\Classes\\" + path};
    case kOsLocalMachine:
        return {"HKEY_LOCAL_MACHINE\\" + path};
    case kOsCurrentUser:
        return {"HKEY_CURRENT_USER\\" + path};
    case kOsMachineClasses:
        // A key written under HKEY_CLASSES_ROOT lands in the machine's
        // classes, as an import of the same file does on Windows.
        return {"HKEY_CLASSES_ROOT\\" + path, "HKEY_LOCAL_MACHINE\\Software\\Classes\\" + path};
    }
    return {};
}

} // namespace

bool OsRegOpenKey(OsRegistryRoot root, const char* path, OsKey* key) {
    std::ifstream in(HostPrefix() + "/registry.reg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<RegTextKey> keys = ParseRegText(text.str());

    std::string wanted(path);
    while (!wanted.empty() && wanted.back() == '\\') {
        wanted.pop_back();
    }
    OpenKey* open = nullptr;
    for (const std::string& candidate : CandidatePaths(root, wanted)) {
        for (const RegTextKey& found : keys) {
            if (!HostSameName(found.path.c_str(), candidate.c_str())) {
                continue;
            }
            if (!open) {
                open = new OpenKey;
            }
            // Earlier candidates take precedence: later ones only add values.
            for (const RegTextValue& value : found.values) {
                bool known = false;
                for (const RegTextValue& have : open->values) {
                    known = known || HostSameName(have.name.c_str(), value.name.c_str());
                }
                if (!known) {
                    open->values.push_back(value);
                }
            }
        }
    }
    if (!open) {
        HostSetError(kOsErrorFileNotFound);
        return false;
    }
    *key = reinterpret_cast<OsKey>(open);
    return true;
}

bool OsRegQueryValue(OsKey key, const char* name, void* data, uint32_t* size) {
    const OpenKey* open = reinterpret_cast<const OpenKey*>(key);
    for (const RegTextValue& value : open->values) {
        if (!HostSameName(value.name.c_str(), name)) {
            continue;
        }
        uint32_t length = static_cast<uint32_t>(value.data.size());
        if (data) {
            if (length > *size) {
                *size = length;
                HostSetError(234); // ERROR_MORE_DATA
                return false;
            }
            memcpy(data, value.data.data(), length);
        }
        *size = length;
        return true;
    }
    HostSetError(kOsErrorFileNotFound);
    return false;
}

void OsRegCloseKey(OsKey key) {
    delete reinterpret_cast<OpenKey*>(key);
}
