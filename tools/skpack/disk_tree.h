// An installation tree on disk, for the plan of an update.
#pragma once

#include <string>

#include "tools/skpack/update_plan.h"

// The files below root and a reader of them. Throws SkpackError when root is
// no folder or holds anything but files and folders: a link (a symbolic link,
// a junction or another reparse point on Windows) is refused, each named.
Tree ListTree(const std::string& root);
