// Who may change a folder, told from its security descriptor: the part of
// OsFolderIsProtected that reads an owner and an access list, apart from the
// file system so that it can be tested on any descriptor.
#pragma once

#include <windows.h>

// What no one but the trusted may hold on a folder or file: write or append
// (make files and folders), delete it or its entries, re-permission it, take
// it over.
const ACCESS_MASK kChangeFolder = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                  WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// On a folder above it: making new entries is allowed ("C:\\" lets users make
// folders); renaming or deleting the entries that are there is not.
const ACCESS_MASK kChangeAbove = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// What a folder's access list must keep from everyone but the trusted: on the
// folder itself (own), and through its inheritable entries on what is made
// inside it, files and folders alike (made; 0 where what is made there does
// not matter: a folder above the installation, whose entries reach the
// installation only as the installation's own inherited entries).
struct FolderRule {
    ACCESS_MASK own;
    ACCESS_MASK made;
};
const FolderRule kProvenFolder = {kChangeFolder, kChangeFolder};
const FolderRule kFolderAbove = {kChangeAbove, 0};

// True when the owner is Administrators, SYSTEM, TrustedInstaller or self
// (the elevated process's own account, which owns what it makes where the
// "object creator" owner policy is set; null: none, as for an account whose
// processes without rights share it) and the access list
// grants no one else a right of rule.own on the folder, nor of rule.made
// through an entry inherited by what is made inside. Every kind of entry is
// read: a conditional grant counts as given (its condition is the caller's to
// meet), a denial, conditional or not, takes rights away and opens nothing.
// False for no owner, no access list (everyone may do everything), a grant
// whose account cannot be read, or a kind of entry no access list of a file
// holds. An empty list grants no one anything: only the owner may
// re-permission it, and the owner is trusted.
bool OnlyTrustedMayChange(PSID owner, PACL acl, const FolderRule& rule, PSID self);

// The access list of what the copy with administrator rights makes inside the
// installation (OsCreateProtectedFolder, OsFileCreateProtected): full control
// for Administrators, SYSTEM and TrustedInstaller, read for Users, nothing
// inherited from the parent, inherited by what is made inside.
extern const char kProtectedSddl[];
// A new file with kProtectedSddl, opened for access and shared with none;
// fails (ERROR_FILE_EXISTS) when anything has the name: an existing file's
// list is not this one's, so it is the caller's to delete first.
HANDLE CreateProtectedFile(const char* path, DWORD access, DWORD share);

// Reads who may change one folder on the walk: OnlyTrustedMayChange of its
// descriptor under rule (self: as there), or a test's stand-in.
typedef bool (*FolderRightsReader)(const char* folder, const FolderRule& rule, PSID self);

// The walk of OsFolderIsProtected: folder ("X:\...", "/" read as "\", with or
// without a trailing separator) and every folder above it to the drive's
// root, each read by onlyTrustedMayChange (kProvenFolder for folder itself,
// kFolderAbove above it); false at the first that is refused or is a link.
bool WalkShowsProtected(const char* folder, FolderRightsReader onlyTrustedMayChange);
