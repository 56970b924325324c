// Expanding one packed file into its destination.
#pragma once

#include "format/fingerprint.h"

// Results of ExpandFile. 0, 5, -1 and 2 are the codes the expansion has always
// returned (its callers read them): keep their values.
const int kExpandDone = 0;           // expanded and flushed; the source has been deleted
const int kExpandNoBuffer = 5;       // the 32000-byte buffer could not be allocated
const int kExpandNoDestination = -1; // the destination could not be created
const int kExpandNoSource = 2;       // the expand service could not open the source
// The destination is incomplete: the packed data ended before the size its
// header gives, or a write failed or came back short. The destination holds
// what was written; the source stays. (The classic loop would have called this
// success.) 3 is ours, beside the fixed codes.
const int kExpandIncomplete = 3;

// Expands source into destination (created, or truncated when it exists),
// 32000 bytes at a time. Shows no messages. With written given and the result
// kExpandDone, *written is the fingerprint of the bytes the destination holds,
// taken as they were written, so the journal need not read the file back.
int ExpandFile(const char* source, const char* destination, Fingerprint* written = nullptr);
