// The identity of the update this updater carries: a fingerprint over its three
// DATA resources, which the journal records so that a later run knows whether
// an unfinished update is its own.
#pragma once

#include <cstdint>

#include "package/package.h"
#include "platform/platform.h"

uint64_t ThisUpdateId(OsModule module);
