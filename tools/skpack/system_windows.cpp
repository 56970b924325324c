#include "tools/skpack/system.h"

#include <io.h>
#include <windows.h>

bool IsTerminal(FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

bool FlushToDisk(FILE* file) {
    return fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

// rename() of the C library refuses a target that exists.
bool RenameOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool ExchangeFolders(const std::string&, const std::string&) {
    return false; // no such step: the folders are renamed one after the other
}

void MakeExecutable(const std::string&) {}

bool IsLink(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
