#include "tools/skpack/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw SkpackError("cannot open " + path + ": " + strerror(errno));
    }
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw SkpackError("cannot read " + path);
    }
    return bytes;
}

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::string temporary = path + ".skpack-tmp";
    FILE* out = fopen(temporary.c_str(), "wb");
    if (!out) {
        throw SkpackError("cannot create " + temporary + ": " + strerror(errno));
    }
    bool ok = (size == 0 || fwrite(data, 1, size, out) == size) && fflush(out) == 0 &&
              fsync(fileno(out)) == 0;
    ok = fclose(out) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        remove(temporary.c_str());
        throw SkpackError("cannot write " + path + ": " + strerror(error));
    }
}

bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}
