// Rules for the names the updater meets in the file list and the work folder.
#pragma once

#include "core/core.h"

// Compares two file names folding only A-Z onto a-z: the file names of the
// update are ANSI bytes, and no other letter is folded.
bool SameFileName(const char* a, const char* b);

// True when a destination name from the file list names the one file it spells,
// inside its section's folder: not empty, not absolute ("\x", "/x"), no drive
// or stream (":"), none of the characters Windows refuses in names (control
// characters and < > " | ? *), no part that MayNameAnotherFile refuses (".."
// among them), and none of the updater's own records in the install folder (a
// first part "Backup"; "SKUpdate Journal.txt", its "...Temp", "SKUpdate
// Probe.tmp"). An update that names anything else is damaged or hostile; its
// entry is skipped and counted as failed.
bool IsSafeDestinationName(const char* name);

// True when Windows may take a part of the name ('\' or '/' between parts) for
// another file or a device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9 and
// LPT1-LPT9 (and COM and LPT with the superscript digits 1, 2, 3 of code page
// 1252) in any case and with any extension ("nul.txt"); a part ending in a
// dot or blank, which Windows drops ("temp1.cab." opens "temp1.cab"); a part
// with '~', which may be the short 8.3 name of another ("SKUPDA~1.INI" for
// "SKUpdate.ini").
bool MayNameAnotherFile(const char* name);
