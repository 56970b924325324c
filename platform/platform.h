// The one layer between the updater and the operating system.
//
// Every service the updater uses is a free function here, with the shape of the
// ANSI Win32 call it stands for. Two backends implement it: platform/win32 (the
// real API) and platform/host (an emulation on Linux over a prefix folder shaped
// like a Wine prefix). Nothing outside platform/ includes a system header beyond
// the C and C++ standard libraries.
//
// Paths are byte strings in the system's ANSI code page with backslash separators.
// A folder the updater takes from the system or the user (the temporary
// folders, a registry text, the file-open dialog's answer, its own module) is
// read in Unicode by the win32 backend and handed out so that no character is
// lost: as it is where the code page holds it exactly, else in its short (8.3)
// form; where neither holds, the call fails with kOsErrorNoAnsiName and
// OsRefusedName names the folder. Never in a best-fit form, which may name
// another, existing folder ("C:\Temp\Ωmega" as "C:\Temp\Omega"). The host
// backend's names are bytes: it never refuses one.
// Results follow the Win32 functions: a false result leaves the reason in
// OsLastError() as a Windows error code.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Handles ---------------------------------------------------------------
// Opaque values of the backend. "No handle" values match the Win32 ones they
// stand for, so a backend can pass its handles through unchanged.
typedef intptr_t OsFile;           // an open file
typedef intptr_t OsFind;           // a folder listing in progress
typedef intptr_t OsKey;            // an open registry key
typedef intptr_t OsMutex;          // a named mutex
typedef intptr_t OsModule;         // the updater's own module
typedef intptr_t OsWindow;         // a window
typedef intptr_t OsResource;       // a found resource of the updater's module
typedef intptr_t OsLoadedResource; // a loaded resource

const OsFile kOsNoFile = -1;
const OsFind kOsNoFind = -1;
const OsMutex kOsNoMutex = 0;

// Windows error codes the core looks at.
const uint32_t kOsErrorFileNotFound = 2;
const uint32_t kOsErrorPathNotFound = 3;
const uint32_t kOsErrorAccessDenied = 5;
const uint32_t kOsErrorSharingViolation = 32;
const uint32_t kOsErrorNotSameDevice = 17;
const uint32_t kOsErrorLockViolation = 33;
const uint32_t kOsErrorHandleDiskFull = 39;
const uint32_t kOsErrorReadFault = 30;
const uint32_t kOsErrorDiskFull = 112;
const uint32_t kOsErrorAlreadyExists = 183;
const uint32_t kOsErrorCancelled = 1223; // the user declined a prompt
// A folder (or a registered command's path) the system names with characters
// the ANSI code page cannot hold, and that has no short (8.3) name the code
// page holds: no ANSI path leads to it (Windows' ERROR_NO_UNICODE_TRANSLATION).
const uint32_t kOsErrorNoAnsiName = 1113;

uint32_t OsLastError();
// The name the last kOsErrorNoAnsiName failure refused, for a message only:
// each character the code page cannot hold shows as "?", which no Windows name
// holds, so the text names no file. Empty when nothing was refused in this
// process (always on the host).
void OsRefusedName(char* buffer, uint32_t size);
// Sets what OsLastError() gives: a caller that made more calls after a failure
// puts back the reason of the one it reports.
void OsSetLastError(uint32_t code);
// The system's text for a Windows error code, without its line break (Windows:
// FormatMessage; the host: the text of each code it sets). "" when the system
// has none.
void OsErrorText(uint32_t code, char* buffer, uint32_t size);

// ---- Files -----------------------------------------------------------------
// All opens are exclusive (no sharing), as the updater never shares a file.

// Opens an existing file for reading.
OsFile OsFileOpenRead(const char* path);
// The programs that hold any of the count files open (the system's Restart
// Manager), for the user to close before anything changes: their names, each
// once, joined by ", " into names (cut to size bytes). Services and critical
// system processes (a scanner, the indexer: their holds are brief, and waited
// out) and the calling process are not counted. Returns how many; 0
// when none does, or when the system cannot say (no Restart Manager, or it
// failed): the run then goes on as it always has.
int OsFileHolders(const char* const* paths, int count, char* names, size_t size);
// True when another handle holds the file open, so that an open that shares
// nothing fails with a sharing violation (a scanner reading it, a program
// that has it open). A file that is missing or cannot be opened for another
// reason is not held. Leaves OsLastError() as it was.
bool OsFileIsHeld(const char* path);
// Creates a file for writing with normal attributes, or opens an existing one
// and truncates it (a hidden or system file too, which keeps its attributes).
// Fails on a read-only file. An existing name with more than one name or that
// is a link is never truncated nor written through: it gives its name to a
// new file, as OsFileOpenAppend's does (a "<name>Temp" planted in a folder
// other users may write, as a hard link to someone's file, stays that file).
OsFile OsFileCreate(const char* path);
// Opens a file for writing, creating it when absent; an existing file keeps its
// bytes and the position is at its start.
OsFile OsFileOpenWrite(const char* path);
// Opens an existing file for writing, at its start; fails (file not found)
// when it is absent, creating nothing.
OsFile OsFileOpenWriteExisting(const char* path);
// Opens a file to append to, created when absent, positioned at its end. A
// name another user may have made lead elsewhere is never written through: an
// existing file with more than one name (a hard link) or that is a link (a
// reparse point on Windows, a symbolic link on the host) gives its name to a
// new file of the caller's own, made beside it and renamed over it, and the
// handle is the new file's; the other file is left as it was. The new file
// starts empty: the bytes the name led to are another file's, and copying
// them would show them to whoever may read this folder. The link count is
// taken on the handle that is written through, so a name changed after the
// check leads no write elsewhere. Fails when the name is a folder (or a link
// to one that cannot be replaced).
OsFile OsFileOpenAppend(const char* path);

// Reads up to n bytes; *got is what was read (0 at the end of the file).
bool OsFileRead(OsFile file, void* buffer, uint32_t n, uint32_t* got);
// Writes n bytes at the position; *written may be short on failure.
bool OsFileWrite(OsFile file, const void* data, uint32_t n, uint32_t* written);
bool OsFileSeekEnd(OsFile file);
// Moves to offset bytes from the start of the file.
bool OsFileSeek(OsFile file, uint32_t offset);
// The file's size, low 32 bits; 0xFFFFFFFF when it cannot be taken.
uint32_t OsFileSize(OsFile file);
// Forces written bytes to the disk.
bool OsFileFlush(OsFile file);
void OsFileClose(OsFile file);

bool OsDeleteFile(const char* path);
// Renames, written through to the disk; fails when the new name exists. The
// file's data is the caller's to have flushed.
bool OsMoveFile(const char* from, const char* to);
// Renames over an existing file in one step, written through to the disk.
bool OsReplaceFile(const char* from, const char* to);
// The same rename, not written through: the new name reaches the disk in order
// with the volume's other changes of names, at the latest with the next flush
// of any file there. For a change a record flushed before it speaks for, which
// the next record's flush makes durable. The data is the caller's to flush.
bool OsReplaceFileInOrder(const char* from, const char* to);
// Copies, replacing a file of the new name; the copy's data is on the disk
// when it returns.
bool OsCopyFile(const char* from, const char* to);
// Gives the file at from a second name, to (a hard link): no byte is copied,
// and the file stays at from. Fails when to exists, when the two names lie on
// different volumes (kOsErrorNotSameDevice) or the file system has no links.
// The host writes the new name through to the disk (its folder synced);
// Windows has no call for that short of the volume's handle.
bool OsLinkFile(const char* from, const char* to);
bool OsSetNormalAttributes(const char* path);
bool OsSetReadOnly(const char* path);
// The attributes of a file the updater keeps when it puts a file back, as
// Windows numbers them; others (archive, ...) are not reported.
const uint32_t kOsAttributeReadOnly = 0x1;
const uint32_t kOsAttributeHidden = 0x2;
const uint32_t kOsAttributeSystem = 0x4;
const uint32_t kOsKeptAttributes = kOsAttributeReadOnly | kOsAttributeHidden | kOsAttributeSystem;
// The file's kept attributes; kOsNoAttributes when there is no such file (or
// folder) or they cannot be read.
const uint32_t kOsNoAttributes = 0xFFFFFFFF;
uint32_t OsGetAttributes(const char* path);
// Sets the file's attributes to exactly these of the kept ones (0: normal).
bool OsSetAttributes(const char* path, uint32_t attributes);
// Fails with kOsErrorAlreadyExists when the folder (or a file) is there.
bool OsCreateFolder(const char* path);

// Folder listing. The pattern is a folder + "\" + a wildcard such as "*.*".
//
// A caller joins a listed name to the folder and acts on the path (the work
// folder is emptied so), so a name is listed only when that path names the
// entry itself. Skipped, never handed out, are:
// - on Windows, a name the ANSI code page cannot hold exactly: the system's
//   own ANSI listing gives "．．＼a.txt" (fullwidth U+FF0E, U+FF3C) as
//   "..\a.txt" by its best-fit table, a path to the folder above. The backend
//   lists the wide names and keeps one only when it converts without a default
//   or best-fit character and back to the same wide name;
// - a name no Windows file may have, holding "\", "/", ":", "*", "?", """,
//   "<", ">", "|" or a control character: Wine shows a Unix name that holds
//   them as it is, and "..\a.txt" would lead to the folder above;
// - a name that ends in a dot or a blank ("." and ".." aside): a path drops
//   those, so "SKUpdate.ini." would name "SKUpdate.ini".
// The host backend has no code page: its names are bytes, handed out as they
// are when they pass the other two rules.
//
// isLink: the entry itself is a link: a reparse point on Windows (a junction,
// a symbolic link), a symbolic link on the host. isFolder tells what the entry
// leads to. Wine shows a Unix symbolic link to a folder as a reparse point,
// but one to a file as a plain file.
struct OsFindData {
    char name[260];
    bool isFolder;
    bool isLink;
};
// kOsNoFind when no listed entry matches (kOsErrorFileNotFound) or the folder
// cannot be listed.
OsFind OsFindFirst(const char* pattern, OsFindData* found);
bool OsFindNext(OsFind find, OsFindData* found);
void OsFindClose(OsFind find);

// True when path itself (with or without a trailing backslash) is a link, as
// isLink above; false when it is not, or does not exist. A link earlier in the
// path is followed, as every call here follows it.
bool OsIsLink(const char* path);

// True when name's bytes are text in the system's ANSI code page: every byte
// sequence stands for a character. A name of the file list is ANSI bytes made
// for a code page; under a UTF-8 code page ("Use Unicode UTF-8 for worldwide
// language support") a byte of code page 1252 alone, the "\xe9" of "Caf\xe9",
// is no UTF-8, and the system makes it U+FFFD: the file would get another
// name, and "Caf\xe8" the same one. The system's profile functions, which
// read the file list, hand such a name out with that U+FFFD already in it: a
// name holding U+FFFD is refused too. The host's names are bytes: always true.
bool OsNameFitsCodePage(const char* name);

// The user's temporary folder with its trailing backslash, "\" alone (the
// user's TMP or TEMP may name it with "/": Windows makes a full path of it).
// Returns its length, 0 on failure, or the size needed when the buffer is too
// small.
uint32_t OsTempPath(char* buffer, uint32_t size);

// The system's temporary folder (Windows: the Windows folder + "\Temp\"),
// with its trailing backslash, where a process with administrator rights makes
// its private folders. Returns as OsTempPath.
uint32_t OsSystemTempPath(char* buffer, uint32_t size);
// Creates a new folder that only administrators and the system may write (and
// read), and checks that what stands at path afterwards is that folder and no
// link. Fails with kOsErrorAlreadyExists when anything has the name already:
// such a folder is never reused, whoever made it.
bool OsCreatePrivateFolder(const char* path);
// Removes an empty folder.
bool OsRemoveFolder(const char* path);
// What the copy with administrator rights makes inside the installation is
// protected in the call that makes it, whatever the install folder would pass
// on: Administrators, SYSTEM and TrustedInstaller may do everything, users may
// read (the user's process relays the copy's log and reads the backup), no one
// else anything, and what is made inside inherits that. Only a process with
// administrator rights can make them. Fails with kOsErrorAlreadyExists as
// OsCreateFolder does.
bool OsCreateProtectedFolder(const char* path);
// A new file for writing with that protection; fails when anything has the
// name already (an existing file keeps its own rights: delete it first).
OsFile OsFileCreateProtected(const char* path);

// ---- The run's log ---------------------------------------------------------
// A log is written by its own means, apart from the file operations above (and,
// on the host, their fault injection): a log line never changes what a run
// does, nor what a test counts of its operations.
// Appends text to the file at path (created when absent) in one write, shared
// with readers, by OsFileOpenAppend's rule for a name that has other names or
// is a link; false when it could not.
bool OsLogAppend(const char* path, const char* text);
// Makes an empty log at path with the protection of OsCreateProtectedFolder;
// fails when anything has the name already. OsLogAppend keeps the file's
// rights as they are.
bool OsLogCreateProtected(const char* path);
// Where the file at path holds more than limit bytes, renames it to path +
// ".1" (replacing an older one): a log and its predecessor stay within about
// twice the limit however many runs write them.
void OsLogRotate(const char* path, uint32_t limit);

// ---- Registry (read only) --------------------------------------------------
// kOsMachineClasses: the registered commands of the whole machine
// (HKEY_LOCAL_MACHINE\Software\Classes) alone, without the user's own classes
// that HKEY_CLASSES_ROOT puts before them: what only administrators can set.
enum OsRegistryRoot { kOsClassesRoot, kOsLocalMachine, kOsCurrentUser, kOsMachineClasses };

// Opens a key for querying values only.
bool OsRegOpenKey(OsRegistryRoot root, const char* path, OsKey* key);
// With data null, only sets *size to the value's size in bytes (a string's
// size counts its terminator). Otherwise reads up to *size bytes and sets *size
// to the bytes read; fails when the value is larger than *size. An empty name is
// the key's default value.
bool OsRegQueryValue(OsKey key, const char* name, void* data, uint32_t* size);
void OsRegCloseKey(OsKey key);

// ---- User interface --------------------------------------------------------
enum OsBoxButtons { kOsBoxOk, kOsBoxYesNo };
// What a box tells, shown by its icon.
enum OsBoxIcon { kOsIconInformation, kOsIconQuestion, kOsIconWarning, kOsIconError };
const int kOsAnswerOk = 1;
const int kOsAnswerYes = 6;
const int kOsAnswerNo = 7;
// The report of a box or dialog about to wait for its answer (below).
const int kOsAnswerPending = -1;

// A message box without an owner window; returns the button chosen.
int OsMessageBox(const char* text, const char* caption, OsBoxButtons buttons,
                 OsBoxIcon icon = kOsIconInformation);

// What the user is shown, for a run that nobody may have to answer: each
// message box and file-open dialog is told to report, once answered (shown:
// whether it appeared; answer: the button, for the dialog kOsAnswerOk when a
// file was picked, else 0), and before one appears and waits, with answer
// kOsAnswerPending (a run left waiting says on what). quiet: from now on none
// appears: a box gives its
// default button (the first: OK, or Yes), the dialog is cancelled. For a
// dialog, caption is "Open " + the filter's name and text the picked path or
// "cancelled". report null: none.
typedef void (*OsUserInterfaceReport)(const char* caption, const char* text, bool shown,
                                      int answer);
void OsSetUserInterface(bool quiet, OsUserInterfaceReport report);

// Calls visit with the class name of each top-level window (at most 254
// characters) until it returns false.
typedef bool (*OsWindowClassVisitor)(const char* className, void* context);
void OsEnumTopLevelWindowClasses(OsWindowClassVisitor visit, void* context);

// The file-open dialog, owned by the active window: one filter whose description
// and pattern are both filterName, the file and its folder must exist. Returns
// false when cancelled; otherwise path holds the chosen file.
bool OsOpenFileDialog(char* path, uint32_t size, const char* filterName);

// ---- The progress window ---------------------------------------------------
enum OsDialogEvent { kOsDialogInit, kOsDialogTimer };
// The window's logic, called on the main thread: once while the window is being
// created, then for each tick of its timer.
typedef void (*OsDialogHandler)(OsWindow window, OsDialogEvent event);

// Initialises the common controls (the progress bar class "msctls_progress32").
void OsInitCommonControls();
// Creates the modeless dialog of template 1 without an owner; 0 on failure.
OsWindow OsCreateProgressDialog(OsModule module, OsDialogHandler handler);
bool OsSetTimer(OsWindow window, uint32_t id, uint32_t milliseconds);
void OsSetItemText(OsWindow window, int item, const char* text);
void OsProgressSetRange(OsWindow window, int item, int low, int high);
void OsProgressSetStep(OsWindow window, int item, int step);
void OsProgressSetPosition(OsWindow window, int item, int position);
// Milliseconds since the system started; wraps after 49.7 days.
uint32_t OsTickCount();
// SHA-256 from the system's own implementation (the CryptoAPI of advapi32 on
// Windows, OpenSSL's libcrypto on the host), piece by piece. A state holds
// the system's handles from OsSha256Start until OsSha256End, which frees them
// whatever it answers. False when the system could not hash: no digest.
struct OsSha256 {
    intptr_t opaque[4];
};
const size_t kSha256Size = 32;
bool OsSha256Start(OsSha256* state);
void OsSha256Add(OsSha256* state, const void* bytes, size_t size);
bool OsSha256End(OsSha256* state, unsigned char* digest);

// Fills bytes with size bytes from the system's cryptographic random generator
// (RtlGenRandom on Windows, getrandom on the host): no one else can guess
// them. False when the system gave none.
bool OsRandomBytes(void* bytes, size_t size);

// ---- Named mutexes ---------------------------------------------------------
const uint32_t kOsWaitAcquired = 0;
const uint32_t kOsWaitAbandoned = 0x80;
const uint32_t kOsWaitTimeout = 0x102;

// Creates or opens a mutex, not initially owned; kOsNoMutex on failure.
OsMutex OsMutexCreate(const char* name);
// Waits without time-out. Ownership is counted per thread: a thread that owns
// the mutex acquires it again at once.
uint32_t OsMutexWait(OsMutex mutex);
// Takes the mutex only when no other thread or process holds it: kOsWaitTimeout
// at once when one does.
uint32_t OsMutexTryWait(OsMutex mutex);
bool OsMutexRelease(OsMutex mutex);
void OsMutexClose(OsMutex mutex);

// ---- Resources ---------------------------------------------------------------
// The module's own resources of type "DATA", found by number. Find gives 0 when
// there is none; load gives 0 and lock gives null when they fail.
OsResource OsFindDataResource(OsModule module, int id);
uint32_t OsSizeofResource(OsModule module, OsResource resource);
OsLoadedResource OsLoadResource(OsModule module, OsResource resource);
const void* OsLockResource(OsLoadedResource loaded);
void OsFreeResource(OsLoadedResource loaded);

// Loads string id of the module's string table into buffer (truncated to size - 1
// characters and terminated). Returns its length, 0 when there is no such string.
int OsLoadString(OsModule module, int id, char* buffer, int size);

// The updater's own module: the one that carries its string table and resources
// (what the program's entry was given).
OsModule OsOwnModule();

// ---- Profile (INI) files ------------------------------------------------------
// The Windows profile functions over a file path. Sections and keys are matched
// without regard to case and the first match wins; names and values are trimmed
// of blanks. Section and key are never null. The exact rules, as measured on the
// system's functions, are in format/profile_text.h.

// The key's value as an integer: an optional sign, then decimal digits ("0x",
// "0o", "0b" switch to hex, octal, binary); reading stops at the first character
// that is not a digit: "-3" reads -3, "12abc" 12, and a value that does not
// begin with a digit reads 0. defaultValue when the section or key is missing or
// the value is empty.
int OsProfileInt(const char* section, const char* key, int defaultValue, const char* path);
// Copies the key's value (or defaultValue when missing; null reads as "") into
// buffer, truncated to size - 1 characters and terminated; returns the number of
// characters copied. One pair of quotes around the value is removed.
uint32_t OsProfileString(const char* section, const char* key, const char* defaultValue,
                         char* buffer, uint32_t size, const char* path);
// Replaces the key's value where the key exists in the section, adds the key
// after the section's last non-blank line otherwise, and adds the section at the
// end of the file when it is missing (the file is created when absent; its
// folder must exist). Written lines end in CR LF; the rest of the file keeps its
// bytes. Writing the value the key already holds leaves the text alone. The file
// is never changed in place: the new text is written beside it, flushed and
// renamed over it, so after a crash it is its old or its new version. A
// read-only file is refused.
bool OsProfileWriteString(const char* section, const char* key, const char* value,
                          const char* path);

// ---- Time, threads, processes -----------------------------------------------
struct OsLocalTime {
    int year;  // e.g. 2026
    int month; // 1-12
    int day;   // 1-31
    int hour;  // 0-23
    int minute;
    int second;
};
void OsGetLocalTime(OsLocalTime* time);
void OsSleep(uint32_t milliseconds);

// Starts routine on a new thread; false when it cannot. The thread's handle is
// closed at once: the updater never waits for it.
typedef uint32_t (*OsThreadRoutine)(void* argument);
bool OsStartThread(OsThreadRoutine routine, void* argument);

// Starts a process from an executable path and a command line: no inherited
// handles, no creation flags, this process's environment and current folder.
bool OsStartProcess(const char* path, const char* commandLine);

// The message loop of the main thread. OsGetMessage waits for the next message
// of the thread's windows: 1 for one (then OsDispatchMessage hands it to its
// window), 0 for a quit message, -1 on an error.
struct OsMessage {
    intptr_t opaque[8];
};
int OsGetMessage(OsMessage* message);
void OsDispatchMessage(const OsMessage* message);

// ---- Rights ----------------------------------------------------------------
// True when the process may create and delete files in folder (a path with or
// without its trailing backslash): kWriteProbeName is created there and deleted
// again. The name is fixed, so a probe left by a process that was killed in
// between is the one the next probe removes (only one updater runs at a time).
// False leaves the reason in OsLastError(): kOsErrorAccessDenied when the
// process lacks the rights.
const char kWriteProbeName[] = "SKUpdate Probe.tmp";
bool OsCanWriteFolder(const char* folder);
// True when no one but Administrators, SYSTEM and TrustedInstaller can change
// folder (no trailing backslash needed): its owner is one of them, no one else
// may write, append, delete, re-permission or take it over, and every folder
// above it is owned by one of them and grants no one else the right to
// rename, delete, re-permission or take it over, nor to delete its entries (a
// user may make new folders in "C:\": that alone is no way in). False also
// when a folder cannot be read or its rights cannot be told, or when folder
// or one above it is a link (its rights are its target's, whose folders above
// are not the ones read): nothing is proven. A "/" in folder separates as "\"
// does.
bool OsFolderIsProtected(const char* folder);
// True when the process runs with full administrator rights (an elevated
// token); false where the system cannot tell.
bool OsIsElevated();
// Starts this program again with the verb "runas" (the system asks the user
// for administrator rights) and the given arguments, then waits until that
// process ends; *exitCode is what it returned (32 bits). False when it could
// not be started: kOsErrorCancelled when the user declined.
bool OsRunElevatedAndWait(const char* arguments, uint32_t* exitCode);

// ---- Process entry ---------------------------------------------------------
// Implemented by the updater; each backend's process entry calls it with the
// module and the command line's arguments (without the program's own name),
// and the process ends with what it returns, all 32 bits of it.
uint32_t UpdaterMain(OsModule module, const char* commandLine);
