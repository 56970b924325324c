// What the tests of the journal and the undo plant: fingerprints of text,
// journal lines, and an installation's folders.
#pragma once

#include <string>

#include "core/sections.h"
#include "format/fingerprint.h"
#include "format/journal_text.h"

// The fingerprint of bytes given as text.
Fingerprint Of(const std::string& bytes);

// The record's line as the journal holds it (check and CR LF included); empty
// when the record cannot be written.
std::string Line(const JournalRecord& record);

// An installation in C:\Sketra: the folders of the sections every run walks
// (the install folder and its "Sketra Tools"); a test adds those it needs.
void InstallInSketra(FolderSet* folders);
