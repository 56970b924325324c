/*
 * POSIX versions of skpack's system services. Most wrap a single call and turn its result into a
 * bool.
 */
#include "tools/skpack/system.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsTerminal(FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

bool FlushToDisk(FILE* file) {
    return fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool RenameOver(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

bool ExchangeFolders(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    // RENAME_EXCHANGE swaps both names atomically; both paths must already exist.
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a;
    (void)b;
    return false;
#endif
}

void MakeExecutable(const std::string& path) {
    // 0755 lets the owner write and everyone read and run; a chmod failure is ignored.
    chmod(path.c_str(), 0755);
}

bool IsLink(const std::string& path) {
    struct stat st;
    // lstat does not follow the link, unlike stat, so the path itself is tested.
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
