#include <cstdio>

#include "format/byte_sum.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"

int CommandSum(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        puts("usage: skpack sum FILE\n\n"
             "Prints the byte sum of FILE as 0x%08X: every byte taken as a signed 8-bit\n"
             "value, added into a 32-bit total. The updater identifies a build by it.");
        return 0;
    }
    if (argc != 2) {
        throw SkpackError("expects one FILE (see 'skpack sum --help')");
    }
    Bytes bytes = ReadWholeFile(argv[1]);
    printf("0x%08X\n", ByteSum(bytes.data(), bytes.size()));
    return 0;
}
