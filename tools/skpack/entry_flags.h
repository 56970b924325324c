// The action of a file list entry: its "File<N>Flag" value, as the updater
// reads it. Any other value makes the updater skip the entry.
#pragma once

const int kPatchFlag = 1;   // patch the installed file with the packed patch
const int kDeleteFlag = 3;  // delete the installed file; the entry has no packed file
const int kReplaceFlag = 4; // put the packed file in place of the installed one, or add it
// The updater takes this one as a replace too. skpack writes kReplaceFlag:
// writing this instead would change the bytes of every update it makes.
const int kOtherReplaceFlag = 2;

// True for the flags the updater acts on.
inline bool IsActionFlag(int flag) {
    return flag == kPatchFlag || flag == kOtherReplaceFlag || flag == kDeleteFlag ||
           flag == kReplaceFlag;
}
