// Who may change a folder, told from its security descriptor: the part of
// OsFolderIsProtected that reads an owner and an access list, apart from the
// file system so that it can be tested on any descriptor.
#pragma once

#include <windows.h>

// What no one but the trusted may hold on the folder itself: write or append
// (make files and folders), delete it or its entries, re-permission it, take
// it over.
const ACCESS_MASK kChangeFolder = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                  WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// On a folder above it: making new entries is allowed ("C:\\" lets users make
// folders); renaming or deleting the entries that are there is not.
const ACCESS_MASK kChangeAbove = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// True when the owner is Administrators, SYSTEM or TrustedInstaller and the
// access list grants no one else any right of forbidden (entries that only
// pass to what is made below are not the folder's own). False for no owner, no
// access list (everyone may do everything), or a kind of entry not read here.
bool OnlyTrustedMayChange(PSID owner, PACL acl, ACCESS_MASK forbidden);

// Reads who may change one folder on the walk: OnlyTrustedMayChange of its
// descriptor, or a test's stand-in.
typedef bool (*FolderRightsReader)(const char* folder, ACCESS_MASK forbidden);

// The walk of OsFolderIsProtected: folder ("X:\...", "/" read as "\", with or
// without a trailing separator) and every folder above it to the drive's
// root, each read by onlyTrustedMayChange (kChangeFolder for folder itself,
// kChangeAbove above it); false at the first that is refused or is a link.
bool WalkShowsProtected(const char* folder, FolderRightsReader onlyTrustedMayChange);
