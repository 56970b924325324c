// Writes journal lines for the tests that plant one: "journal_line TEXT..."
// prints each TEXT with the check the updater's journal reader wants (a
// record of any form, also one no updater writes); "journal_line --of FILE"
// prints the file's fingerprint in the journal's text form ("absent" when
// there is none).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/file_fingerprint.h"
#include "format/fingerprint.h"

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--of") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        char text[kFingerprintTextSize];
        if (!in) {
            FormatFingerprint(AbsentFingerprint(), text);
        } else {
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            FormatFingerprint(
                FingerprintOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                text);
        }
        printf("%s\n", text);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        uint64_t hash =
            CheckHashOf(reinterpret_cast<const unsigned char*>(argv[i]), strlen(argv[i]));
        printf("%s *%08" PRIx32 "\n", argv[i], static_cast<uint32_t>(hash));
    }
    return 0;
}
