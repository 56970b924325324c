// The names the updater meets outside itself (the application it updates) and
// the names of the files and folders it makes.
#pragma once

#include "core/core.h"

// ---- The application ---------------------------------------------------------
const char kMainExecutableName[] = "Sketra9.exe";
const char kMainWindowClass[] = "SK7AplClass";
const char kStartUpMutexName[] = "Sketra9StartUp";
const char kRunningMutexName[] = "Sketra8PatchableRunning";
// The restart's command line when the descriptor names none.
const char kDefaultCommand[] = "Sketra9.exe";

// ---- The updater's own mutex -------------------------------------------------
// Held by every updater run but the copy with administrator rights (whose
// first process holds it) for the whole run: a second run finds another update
// in progress at once, not after waiting on the application's start-up mutex.
// In the global namespace: a deployment tool's run as SYSTEM (session 0) and a
// user's double click (the user's session) see each other.
const char kUpdaterMutexName[] = "Global\\SketraUpdaterRun";

// ---- The updater's own files ---------------------------------------------------
// In the work folder (the user's temporary folder + kWorkFolderName).
const char kWorkFolderName[] = "SKUpdate\\";
const char kDescriptorName[] = "SKUpdate.ini";
const char kFileListName[] = "temp1.cab";
// In the install folder.
const char kBackupFolderName[] = "Backup";
const char kJournalFileName[] = "SKUpdate Journal.txt";
// Beside the journal (the install folder's, or the users' sections' own): the
// originals of the files the update changed, each named by its entry number,
// kept until the update finishes or is put back.
const char kOriginalsFolderName[] = "SKUpdate Originals";
// In the backup folder.
const char kBackupLogName[] = "Log.txt";
// In the backup folder: the lines of the last copy with administrator rights,
// which the process that started it adds to the run's log.
const char kCopyLogName[] = "SKUpdate Copy.log";
// In the user's temporary folder: the patches that failed their checksum.
const char kPatchLogName[] = "RegLog.txt";
// In the user's temporary folder: the run's log, and its predecessor (+ ".1").
const char kRunLogName[] = "SKUpdate.log";
// Beside a target: its new version while it is being made ("<target>Temp").
const char kNewFileSuffix[] = "Temp";
