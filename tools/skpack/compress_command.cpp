// skpack compress / expand: SZDD packed files, one at a time.
#include <cstdio>
#include <string>

#include "format/szdd.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/options.h"

namespace {

const char kCompressHelp[] =
    "usage: skpack compress [--max-match N] [--smallest] IN OUT\n"
    "\n"
    "Writes IN as an SZDD packed file (mode 'A', as COMPRESS.EXE) to OUT, with an\n"
    "optimal parse for the format. --max-match N caps matches at N bytes (3 to 18,\n"
    "default 18); 16 makes files that readers refusing lengths 17 and 18 accept.\n"
    "When OUT is IN's name with its last character replaced by '_' (the classic\n"
    "naming), that character is stored in the header; otherwise none is.\n"
    "--smallest writes IN unchanged instead when SZDD would not make it smaller\n"
    "and IN does not begin with the SZDD magic: the updater reads such a packed\n"
    "file as it is, and skpack build stores such files so.";

const char kExpandHelp[] =
    "usage: skpack expand IN OUT\n"
    "\n"
    "Expands the SZDD packed file IN to OUT: exactly the size its header gives,\n"
    "whatever follows in IN. A file that is not SZDD, or not of mode 'A', is\n"
    "copied unchanged, as the updater reads it. A packed file that ends early, or\n"
    "whose header claims more than its data can hold, is an error and OUT is not\n"
    "written.";

// Only '/' counts as a separator here, so "dist/setup.exe" gives "setup.exe" and a name without
// any '/' is returned whole.
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The character the classic naming dropped from in's name to make out's, or 0.
unsigned char MissingChar(const std::string& in, const std::string& out) {
    std::string inName = BaseName(in), outName = BaseName(out);
    // The names must have equal length, OUT must end in '_' while IN does not, and all characters
    // before the last must match: "setup.exe" to "setup.ex_" gives 'e', while "setup.exe" to
    // "other.ex_" or "setup.exe" to "setup.e_" gives 0.
    if (inName.empty() || outName.size() != inName.size() || outName.back() != '_' ||
        inName.back() == '_' ||
        inName.compare(0, inName.size() - 1, outName, 0, outName.size() - 1) != 0) {
        return 0;
    }
    return static_cast<unsigned char>(inName.back());
}

} // namespace

int CommandCompress(int argc, char** argv) {
    CommandLine line("compress");
    line.Option("--max-match", "N").Flag("--smallest").Positional("IN").Positional("OUT");
    // When Parse returns false, the help and the exit-code line are printed and the command exits
    // 0 without touching any file.
    if (!line.Parse(argc, argv)) {
        puts(kCompressHelp);
        puts(kExitCodesHelp);
        return 0;
    }
    SzddCompressOptions options;
    // The default passed is the maxMatch that SzddCompressOptions starts with, and a value outside
    // kSzddMinMatch to kSzddMaxMatch is refused by Number.
    options.maxMatch = static_cast<int>(
        line.Number("--max-match", kSzddMinMatch, kSzddMaxMatch, options.maxMatch));
    std::string inPath = line.Get("IN"), outPath = line.Get("OUT");
    Bytes data = ReadWholeFile(inPath);
    // The size is checked before compressing, so a file past the 32-bit limit fails with a message
    // naming it rather than inside SzddCompress.
    if (data.size() > 0xFFFFFFFFu) {
        throw SkpackError(inPath + " is larger than an SZDD file can hold (4 GiB - 1 bytes)");
    }
    options.missingChar = MissingChar(inPath, outPath);
    Bytes packed = SzddCompress(data.data(), data.size(), options);
    // The SZDD form is always made, even with --smallest, because SzddNoSmaller judges IN against
    // the packed size.
    bool asIs = line.Has("--smallest") && SzddNoSmaller(data.data(), data.size(), packed.size());
    WriteWholeFile(outPath, asIs ? data : packed);
    return 0;
}

int CommandExpand(int argc, char** argv) {
    CommandLine line("expand");
    line.Positional("IN").Positional("OUT");
    if (!line.Parse(argc, argv)) {
        puts(kExpandHelp);
        puts(kExitCodesHelp);
        return 0;
    }
    std::string inPath = line.Get("IN"), outPath = line.Get("OUT");
    Bytes file = ReadWholeFile(inPath);
    SzddHeader header;
    // Like the updater, take a file without the magic or of another mode than
    // 'A' as it is; the latter with a word, as it may be a mistake.
    if (!SzddDecodesAsPacked(file.data(), file.size(), &header)) {
        // The file did not decode as packed, but its header still parses, so a warning names the
        // mode before IN is copied unchanged.
        if (SzddParseHeader(file.data(), file.size(), &header)) {
            fprintf(stderr, "skpack expand: %s has SZDD mode 0x%02X, not 'A': copied as it is\n",
                    inPath.c_str(), header.mode);
        }
        WriteWholeFile(outPath, file);
        return 0;
    }
    // This point is reached only when SzddDecodesAsPacked accepted the file, so the payload is
    // whatever follows the fixed-size header.
    const unsigned char* payload = file.data() + kSzddHeaderSize;
    size_t payloadSize = file.size() - kSzddHeaderSize;
    // The header's claim is checked against the most the payload can expand to before out is
    // allocated, so a damaged header cannot demand a buffer larger than its data could fill.
    if (header.expandedSize > SzddMaxExpandedSize(payloadSize)) {
        throw SkpackError(inPath + " is damaged: its header claims " +
                          std::to_string(header.expandedSize) + " bytes, its " +
                          std::to_string(payloadSize) + " bytes of data hold at most " +
                          std::to_string(SzddMaxExpandedSize(payloadSize)));
    }
    Bytes out(header.expandedSize);
    size_t produced = SzddDecode(payload, payloadSize, out.data(), out.size());
    // Fewer bytes than the header promised means the packed data ran out; the throw comes before
    // WriteWholeFile, so OUT is never written.
    if (produced < out.size()) {
        throw SkpackError(inPath + " is damaged: the packed data ends after " +
                          std::to_string(produced) + " of " + std::to_string(out.size()) +
                          " bytes");
    }
    WriteWholeFile(outPath, out);
    return 0;
}
