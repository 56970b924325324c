// The builds this updater accepts: the known-build table
// (core/known_build_table.h), compiled into a section of its own that
// skpack embed finds by its name and magic and fills.
#pragma once

#include <cstdint>

#include "control/control.h"

// True when the byte sum belongs to a build this update applies to.
bool IsKnownBuild(uint32_t byteSum);
