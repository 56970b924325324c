// skpack: the vendor's tool for making updates.
#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: skpack COMMAND [ARGS...]\n"
    "\n"
    "Makes updates for the Sketra updater.\n"
    "\n"
    "commands:\n"
    "  (none yet)\n"
    "\n"
    "Run 'skpack COMMAND --help' for a command's own help.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    fprintf(stderr, "skpack: unknown command '%s' (see 'skpack --help')\n", argv[1]);
    return 2;
}
