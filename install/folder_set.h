// The destination folder set: where each section of the file list goes.
#pragma once

#include <cstddef>

#include "core/sections.h"
#include "install/install.h"

// Finds the install folder (from the registered shell command, or by asking the
// user) and computes the folder of every section into set. False when the
// install folder is not found (no command and the dialog cancelled), a folder
// does not fit its buffer, or a folder has no ANSI path (the platform's
// kOsErrorNoAnsiName; OsRefusedName names it).
bool BuildFolderSet(FolderSet* set);

// The folder set of the installation whose main executable lies in
// commandFolder (with its trailing backslash): every folder from it and the
// application's settings, asking nothing. False when a folder does not fit
// or has no ANSI path.
bool FolderSetOf(const char* commandFolder, FolderSet* set);

// True when every folder of a set handed over by another process, but the two
// settings' (the template and dictionary folders), is the one that follows from
// its install folder: only those two (and the install folder itself, which the
// caller checks by its main executable) can be other than derived.
bool FollowsFromItsInstallFolder(const FolderSet& handed);

// The command folder (with its trailing backslash) that the machine's own
// registered commands name, the folder set's keys in their order, read where
// only administrators can write them: the user's classes never count. False,
// with commandFolder empty, when none names a folder.
bool MachineCommandFolder(char* commandFolder, size_t size);

// True when folder is the one the machine's own setting of section id (a
// users' section: "Tpl_Dir", "Dict_Dir") names under HKEY_LOCAL_MACHINE,
// where only administrators can write it: a folder the user's own setting
// names never is, whatever rights it has.
bool IsMachineSettingFolder(int id, const char* folder);

// The install folder of the installation whose main executable lies in
// commandFolder (with its trailing backslash): the one rule every part of the
// updater takes it by (the folder set, the start-up check's journal, the
// undo). Without the trailing backslash, and "C:" at a drive's root, so that
// install folder + "\" + name is right. False when it does not fit.
bool InstallFolderOf(const char* commandFolder, char* installFolder, size_t size);
