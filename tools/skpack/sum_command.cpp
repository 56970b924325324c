#include <cstdio>

#include "format/byte_sum.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/options.h"

int CommandSum(int argc, char** argv) {
    CommandLine line("sum");
    line.Positional("FILE");
    if (!line.Parse(argc, argv)) {
        puts("usage: skpack sum FILE\n\n"
             "Prints the byte sum of FILE as 0x%08X: every byte taken as a signed 8-bit\n"
             "value, added into a 32-bit total. The updater identifies a build by it.");
        return 0;
    }
    Bytes bytes = ReadWholeFile(line.Get("FILE"));
    printf("0x%08X\n", ByteSum(bytes.data(), bytes.size()));
    return 0;
}
