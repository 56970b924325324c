// The fingerprint of a file in the installation, read piece by piece.
#pragma once

#include "core/core.h"
#include "format/fingerprint.h"

// The fingerprint of the file at path; an absent file (or folder) gives an
// absent fingerprint. False when the file exists but cannot be read (a brief
// lock is waited out first: core/waiting_files.h).
bool FingerprintFile(const char* path, Fingerprint* fingerprint);
