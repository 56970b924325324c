// Unpacking the packed-file store into the work folder.
#pragma once

// Told the number of files written so far, after each one (the progress window
// moves its bar).
typedef void (*UnpackProgress)(int filesWritten);

// Writes each record of the packed-file store (the resource kept in the shared
// state) into folder (which ends in a backslash) as "temp2.cab", "temp3.cab", ...
// Shows its own message (caption "Sketra Patch") and returns 0 when the store
// is missing, cannot be loaded or read, is damaged, or a file cannot be written;
// returns 1 on success: fixed by the preparation, which has always tested for 1.
// The entry number counts the files written and is set back to 0 at the end;
// the total becomes 125. progress may be null.
int UnpackPackedStore(const char* folder, UnpackProgress progress);
