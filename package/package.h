// package/: the update package: the file list and descriptor, unpacking the
// packed-file store into the work folder, expanding one packed file, and the
// update's identity.
//
// How the package layer reports: an operation returns bool, true when it did
// what it was asked (UnpackPackedStore, ExpandFile); a reading returns what it
// read (ReadEntry: the entry's action flag, kActionNone for no entry). A
// failure that the user must see is shown where it happens, in the texts of
// the updater's messages (UnpackPackedStore's, caption "Sketra Patch"), and
// then returned; ExpandFile shows nothing, its caller decides. The expand
// service (lz_expand.h) keeps the shape of the LZ calls it stands for, with
// their negative codes.
#pragma once
