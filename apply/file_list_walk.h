// The walk of a file list on disk: each section's "NumFiles" read as the
// updater reads it, laid out by the one walk (core/sections.h), and which of
// its sections a process walks (apply.h, WalksSection). Whatever counts the
// entries a process applies or leaves counts them from here.
#pragma once

#include "core/sections.h"

// Lays out the walk of the file list at fileList over folders (a section whose
// folder folders leaves empty is not walked). Returns the number after the
// last one read.
int ReadFileListWalk(const char* fileList, const FolderSet& folders,
                     SectionSpan spans[kSectionCount]);

// The entries of the users' sections that the walk of fileList reads: all of
// them (what the copy with administrator rights leaves to the user's
// process), or, given known, those of the sections whose folder it names.
int UsersEntryCount(const char* fileList, const FolderSet* known = nullptr);
