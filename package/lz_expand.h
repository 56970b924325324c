// The expand service: reads the expanded bytes of a packed file, in the shape of
// the classic LZ open / read / close calls. A file in the SZDD format is
// expanded to exactly the size its header gives; any other file is read as it
// is. The file is read and expanded a piece at a time: an open handle holds
// about 70 KB whatever the file's size. Threads may open and close handles at
// once; a handle is read and closed by one thread at a time.
#pragma once

#include "package/package.h"

// The error codes of the Windows LZ calls this stands for (LZOpenFileA,
// LZRead), with their values: a caller reads them as it would the system's.
const int kLzCannotOpen = -1; // the file cannot be opened or read
const int kLzNoMemory = -5;   // no memory for the handle's buffers, or no handle free
const int kLzShortData = -3;  // a read: the packed data ended before the header's size, or
                              // a read of the file failed
const int kLzBadHandle = -6;  // a read of a handle that is not open

// Opens path; a handle above 0, or one of the codes above.
int LzOpen(const char* path);
// Up to n expanded bytes into buffer: the number read, 0 at the end, or
// kLzShortData once the bytes the damaged (or unreadable) file does hold have
// been read.
int LzRead(int handle, unsigned char* buffer, int n);
void LzClose(int handle);
