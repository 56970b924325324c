// Message boxes with texts from the string table: the text of string id and the
// caption of string 105 ("Sketra Updater"). Used by every layer where a failure
// is shown, on whichever thread shows it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/core.h"
#include "platform/platform.h"

// String ids of the updater's string table.
const int kStringColorInks = 4;
const int kStringExtras = 6;
const int kStringTutorial = 7;
const int kStringWizards = 8;
const int kStringProgressFormat = 101;
const int kStringCannotLaunch = 104;
const int kStringCaption = 105;
const int kStringWaiting = 106;
const int kStringUpdating = 107;
const int kStringBackupFolderFailed = 108;
const int kStringNoFiles = 109;
const int kStringCannotInitialize = 110;
const int kStringAskBackup = 111;
const int kStringChecksumError = 114;
const int kStringUnknownError = 115;
const int kStringNeedsAdministrator = 116;
// The undo's (an addition of ours, numbered apart from the table above).
const int kStringAskRestore = 120;
const int kStringNoBackup = 121;
const int kStringNotRestored = 122; // "%d files ..."
const int kStringRestoring = 123;
const int kStringUpdatedSince = 124;
// A run that cannot write its journal changes nothing.
const int kStringCannotRecord = 125;
// A work folder that cannot be prepared, a folder no ANSI path leads to: each
// a format with one "%s", the folder.
const int kStringCannotPrepare = 126;
const int kStringNoAnsiName = 127;
// An undo that put every file back: "%d", the files.
const int kStringRestored = 128;
// The copy with administrator rights refuses an installation it cannot prove
// only administrators may change (one "%s", the folder).
const int kStringNotProtected = 129;
const int kStringNotRegistered = 130;
// A run that ended with failed entries, and put back every file it changed:
// one "%s", the first failed file, and why it failed (held by another program,
// the disk full, access denied); 134 for any other reason, with a second "%s",
// the reason.
const int kStringFileHeld = 131;
const int kStringDiskFull = 132;
const int kStringAccessDenied = 133;
const int kStringNotUpdated = 134;
// A run with administrator rights that updated the installation and left a
// users' folder other users can change (one "%s", the folder).
const int kStringUsersFolderLeft = 135;
// A command line the updater refuses before anything changes: an argument it
// does not know (one "%s"), a log it cannot write (the file, and the reason).
const int kStringUnknownArgument = 136;
const int kStringLogNotWritable = 137;
// Another run of the updater holds its mutex.
const int kStringAnotherUpdate = 138;
// A put-back that left files: "%d" of them, the first ("%s") and why ("%s").
const int kStringNotPutBack = 139;
// An undo of files the backup holds no copy of: "%d" of them and the first
// ("%s"); refused (140), or the user asked whether to go on (141).
const int kStringUndoWouldBePartial = 140;
const int kStringAskPartialUndo = 141;
// An undo that finds every file as it was before the update.
const int kStringNothingToUndo = 142;
// An update that left files of the user's own folders as the user changed
// them ("%d" of them, the first).
const int kStringUsersChangesLeft = 143;
// The installation holds the build this update makes already.
const int kStringUpToDate = 144;
// The work folder (%s) could not be made or written, and the system's reason (%s).
const int kStringCannotPrepareWhy = 145;
// Programs (%s) hold files the update changes: close them and go on (Yes) or end.
const int kStringFilesInUse = 146;
// Boxes with a caption of their own (the start-up check's, the unpacking's),
// and the unpacking's status line.
const int kStringErrorCaption = 200;
const int kStringShortErrorCaption = 201;
const int kStringPatchCaption = 202;
const int kStringQuitFirst = 203;
const int kStringCannotLocate = 204;
const int kStringFileOpenError = 205;
const int kStringAllocationError = 206;
const int kStringCannotBeUpdated = 207;
const int kStringStoreMissing = 208;
const int kStringStoreNotLoaded = 209;
const int kStringStoreUnreadable = 210;
const int kStringCannotCreatePacked = 211;
const int kStringCannotWritePacked = 212;
const int kStringExpanding = 213;

// Shows string id; returns the button chosen.
int ShowStringMessage(int id, OsBoxButtons buttons);
// Shows string id under the caption of string captionId (OK only).
int ShowCaptionedMessage(int id, int captionId);
// Shows string id, a format with one "%d", filled with count (OK only).
int ShowCountMessage(int id, int count);
// Shows string id, a format with one "%s", filled with name (OK only).
int ShowNameMessage(int id, const char* name);
// The same as a Yes/No question; returns the button chosen.
int AskNameQuestion(int id, const char* name);
// Shows string id, a format with two "%s", filled with name and other (OK only).
int ShowNamesMessage(int id, const char* name, const char* other);
// Shows string id, a format with "%d" and two "%s", filled so (OK only).
int ShowCountNamesMessage(int id, int count, const char* name, const char* other);
// Shows string id, a format with "%d" and one "%s", with buttons; returns the
// button chosen.
int ShowCountNameMessage(int id, int count, const char* name, OsBoxButtons buttons);
// When the platform refused a folder the code page cannot name
// (OsRefusedName), shows message 127 naming it and answers true: the caller
// ends the run there, before anything changes. False when nothing was refused.
bool ShowRefusedName();

// The system's text for error, to stand inside a message's sentence: without
// its closing full stop and line end. False where the system has none: text
// is then "error N".
bool ReasonText(uint32_t error, char* text, size_t size);
