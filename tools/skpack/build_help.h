// The help of skpack build.
#pragma once

#include <string>

// The help text, its list of sections made from the updater's own table.
std::string BuildHelp();
