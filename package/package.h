// package/: the update package: the file list and descriptor, unpacking the
// packed-file store into the work folder, and expanding one packed file.
//
// How the package layer reports: each operation returns an int whose values
// are fixed by its callers and the shipped behaviour, so they are not made
// uniform here (each is commented where it is declared):
//   - UnpackPackedStore: 1 success, 0 failure (shows its own message);
//   - ExpandFile: 0, 5, -1, 2 as shipped, and our 3 for an incomplete file
//     (shows nothing: the entry's caller decides);
//   - LzOpen / LzRead: the expand service's negative codes;
//   - ReadEntry: the entry's action flag, 0 for no entry.
// A failure that the user must see is shown where it happens, with the
// caption and text the system has always used, and then returned.
#pragma once
