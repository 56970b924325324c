/*
 * Implements skpack sum. It reads the whole file into memory and computes its byte sum. The sum is
 * printed either as eight hex digits or as a JSON object giving the file, the sum and the byte
 * count.
 */
#include <cstdio>

#include "format/byte_sum.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/json_output.h"
#include "tools/skpack/options.h"

int CommandSum(int argc, char** argv) {
    CommandLine line("sum");
    line.Flag("--json").Positional("FILE");
    if (!line.Parse(argc, argv)) {
        puts("usage: skpack sum [--json] FILE\n\n"
             "Prints the byte sum of FILE as 0x%08X: every byte taken as a signed 8-bit\n"
             "value, added into a 32-bit total. The updater identifies a build by it.\n"
             "--json prints {\"command\": \"sum\", \"file\", \"sum\", \"bytes\"} instead\n"
             "(docs/skpack-json.md).\n"
             "Exits 0 when done, 1 on an error (the file unreadable), 2 on a mistake on\n"
             "the command line.");
        return kExitDone;
    }
    std::string path = line.Get("FILE");
    Bytes bytes = ReadWholeFile(path);
    uint32_t sum = ByteSum(bytes.data(), bytes.size());
    // In JSON the sum is written as HexText's text, while the byte count stays a number.
    if (line.Has("--json")) {
        Json out;
        out["command"] = "sum";
        out["file"] = path;
        out["sum"] = HexText(sum);
        out["bytes"] = bytes.size();
        PrintJson(out);
    } else {
        // With %08X the sum always shows eight digits, e.g. 0x0000FF00.
        printf("0x%08X\n", sum);
    }
    return kExitDone;
}
