// Reads packed files through the system's LZ expand calls (LZOpenFileA /
// LZRead / LZClose) and through the updater's own expand service (LzOpen /
// LzRead / LzClose), for tests/wine/szdd_diff.py.
//
// usage: szdd_probe.exe OUT_FOLDER FILE...
// For the n-th FILE (from 0) it writes what each reader gave to OUT_FOLDER\n.system
// and OUT_FOLDER\n.ours and prints one line:
//   n system <end> ours <end>
// where <end> is "end" when the reader came to its end normally, or
// "open<code>" / "read<code>" for the code of a failed open or read.
#include <windows.h>

#include <lzexpand.h>

#include <cstdio>
#include <string>
#include <vector>

#include "package/lz_expand.h"

namespace {

const int kChunk = 1000; // an odd size, so that reads end inside the ring's 4096 bytes

typedef int (*ReadChunk)(int handle, unsigned char* buffer, int n);

int SystemRead(int handle, unsigned char* buffer, int n) {
    return LZRead(handle, reinterpret_cast<char*>(buffer), n);
}

// Reads until the end or an error; returns the <end> word.
std::string ReadAll(int handle, ReadChunk read, std::vector<unsigned char>* out) {
    unsigned char buffer[kChunk];
    for (;;) {
        int got = read(handle, buffer, kChunk);
        if (got < 0) {
            return "read" + std::to_string(got);
        }
        if (got == 0) {
            return "end";
        }
        out->insert(out->end(), buffer, buffer + got);
    }
}

bool Save(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    bool whole = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && whole;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: szdd_probe.exe OUT_FOLDER FILE...\n");
        return 2;
    }
    std::string out = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string number = std::to_string(i - 2);

        std::vector<unsigned char> system;
        std::string systemEnd;
        OFSTRUCT opened;
        int handle = LZOpenFileA(argv[i], &opened, OF_READ);
        if (handle < 0) {
            systemEnd = "open" + std::to_string(handle);
        } else {
            systemEnd = ReadAll(handle, SystemRead, &system);
            LZClose(handle);
        }

        std::vector<unsigned char> ours;
        std::string oursEnd;
        handle = LzOpen(argv[i]);
        if (handle < 0) {
            oursEnd = "open" + std::to_string(handle);
        } else {
            oursEnd = ReadAll(handle, LzRead, &ours);
            LzClose(handle);
        }

        if (!Save(out + "\\" + number + ".system", system) ||
            !Save(out + "\\" + number + ".ours", ours)) {
            fprintf(stderr, "szdd_probe: cannot write into %s\n", out.c_str());
            return 3;
        }
        printf("%s system %s ours %s\n", number.c_str(), systemEnd.c_str(), oursEnd.c_str());
    }
    return 0;
}
