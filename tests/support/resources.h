// Giving the test process resources, as skpack embed gives them to the updater.
#pragma once

#include <map>
#include <string>

#include "tests/support/test_prefix.h"

// Writes a resource archive of the DATA resources (id -> bytes) into the
// prefix and makes the process use it.
void UseDataResources(const TestPrefix& prefix, const std::map<int, std::string>& resources);
