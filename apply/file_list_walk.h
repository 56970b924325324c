// The walk of a file list on disk: each section's "NumFiles" read as the
// updater reads it, laid out by the one walk (core/sections.h), and which of
// its sections a process walks (apply.h, WalksSection). Whatever counts the
// entries a process applies or leaves counts them from here.
#pragma once

#include "apply/apply.h"
#include "core/sections.h"

// Lays out the walk of the file list at fileList over folders (a section whose
// folder folders leaves empty is not walked). Returns the number after the
// last one read.
int ReadFileListWalk(const char* fileList, const FolderSet& folders,
                     SectionSpan spans[kSectionCount]);

// The entries of the sections in sections (a set of bits, apply.h) that the
// walk of fileList reads: all of them, or, given known, those of the sections
// whose folder it names. With kWalkAll & ~walked, what a process walking
// walked leaves to another process (the copy's, the users' sections).
int SectionEntryCount(const char* fileList, SectionsWalked sections,
                      const FolderSet* known = nullptr);
