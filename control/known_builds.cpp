#include "control/known_builds.h"

#include "core/known_build_table.h"

namespace {

// volatile, so that the comparison reads the slots as they stand in the file
// and the compiler folds none of them.
__attribute__((section(SK_KNOWN_BUILD_SECTION), used)) const volatile KnownBuildTable kKnownBuilds =
    CompiledKnownBuildTable();

} // namespace

bool IsKnownBuild(uint32_t byteSum) {
    for (uint32_t known : kKnownBuilds.slots) {
        if (byteSum == known) {
            return true;
        }
    }
    return false;
}
