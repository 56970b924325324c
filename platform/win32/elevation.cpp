// Rights: whether the install folder may be written, whether the token is
// elevated, and the "runas" start of a copy of this program.
#include <windows.h>

#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "format/path_name.h"
#include "platform/platform.h"
#include "platform/win32/ansi_path.h"
#include "platform/win32/folder_rights.h"
#include "platform/win32/progress_window.h"
#include "platform/win32/system_dll.h"

bool OsCanWriteFolder(const char* folder) {
    // Creating a file is what the update needs and what the folder's access
    // list decides. Not GetTempFileNameA: Wine's reports a number even when it
    // could not create the file. Deleted on close, so a kill leaves nothing;
    // a probe left by a power loss is opened (cut) and deleted here.
    size_t length = strlen(folder);
    const char* separator = length && folder[length - 1] == '\\' ? "" : "\\";
    char name[MAX_PATH];
    int written = snprintf(name, sizeof name, "%s%s%s", folder, separator, kWriteProbeName);
    if (written < 0 || static_cast<size_t>(written) >= sizeof name) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    HANDLE file = CreateFileA(name, GENERIC_WRITE | DELETE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    return CloseHandle(file) != FALSE;
}

namespace {

// The only accounts that may change a protected folder. TrustedInstaller is a
// service's SID, "NT SERVICE\\TrustedInstaller".
const char* const kTrustedSids[] = {
    "S-1-5-32-544", // Administrators
    "S-1-5-18",     // SYSTEM
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
};
// OWNER RIGHTS: whatever the owner holds, who is checked to be trusted.
const char kOwnerRights[] = "S-1-3-4";
// CREATOR OWNER, in an inherited entry: whoever makes the file or folder,
// which inside a folder no one else may write is one of the trusted.
const char kCreatorOwner[] = "S-1-3-0";

bool IsSid(PSID sid, const char* text) {
    PSID other = NULL;
    if (!ConvertStringSidToSidA(text, &other)) {
        return false;
    }
    bool same = EqualSid(sid, other) != FALSE;
    LocalFree(other);
    return same;
}

bool IsTrusted(PSID sid, PSID self) {
    for (const char* text : kTrustedSids) {
        if (IsSid(sid, text)) {
            return true;
        }
    }
    return self && EqualSid(sid, self);
}

// The account an allowing entry grants its rights to, wherever its kind puts
// it; null when the entry is too short to hold a valid one.
PSID GrantedSid(ACE_HEADER* header, ACCESS_MASK* mask) {
    BYTE* ace = reinterpret_cast<BYTE*>(header);
    size_t offset = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
    if (header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
        header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE) {
        // Flags, then each object type it names: a file's rights have no
        // object types, but a grant is a grant whatever it names.
        if (header->AceSize < offset + sizeof(DWORD)) {
            return NULL;
        }
        DWORD flags = *reinterpret_cast<DWORD*>(ace + offset);
        offset += sizeof(DWORD);
        offset += flags & ACE_OBJECT_TYPE_PRESENT ? sizeof(GUID) : 0;
        offset += flags & ACE_INHERITED_OBJECT_TYPE_PRESENT ? sizeof(GUID) : 0;
    }
    // The smallest SID is 8 bytes; its length is read only once those are there.
    if (header->AceSize < offset + 8) {
        return NULL;
    }
    PSID sid = ace + offset;
    if (!IsValidSid(sid) || GetLengthSid(sid) > header->AceSize - offset) {
        return NULL;
    }
    *mask = *reinterpret_cast<ACCESS_MASK*>(ace + sizeof(ACE_HEADER));
    return sid;
}

// The process's own account when it may be trusted (null otherwise): under
// the "object creator" owner policy what an administrator makes is owned by
// his account, not by Administrators. Only an account that has no rights
// short of an administrator's: an elevated token of the "default" kind (User
// Account Control off, the built-in Administrator, SYSTEM). A "full" token is
// one half of a split account, whose other half, the user's own processes
// without rights, holds the same account: a folder that account owns or may
// write is theirs too.
PSID ElevatedAccount(BYTE* buffer, DWORD size) {
    if (!OsIsElevated()) {
        return NULL;
    }
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return NULL;
    }
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeLimited;
    DWORD needed = 0;
    BOOL known = GetTokenInformation(token, TokenElevationType, &type, sizeof type, &needed) &&
                 type == TokenElevationTypeDefault &&
                 GetTokenInformation(token, TokenUser, buffer, size, &needed);
    CloseHandle(token);
    return known ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid : NULL;
}

// The owner and access list of folder, to OnlyTrustedMayChange.
bool FolderOnlyTrustedMayChange(const char* folder, const FolderRule& rule, PSID self) {
    PSID owner = NULL;
    PACL acl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (GetNamedSecurityInfoA(folder, SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, NULL,
                              &acl, NULL, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool only = OnlyTrustedMayChange(owner, acl, rule, self);
    LocalFree(descriptor);
    return only;
}

} // namespace

const char kProtectedSddl[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"
                              "(A;OICI;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-"
                              "2271478464)(A;OICI;0x1200a9;;;BU)";

bool OnlyTrustedMayChange(PSID owner, PACL acl, const FolderRule& rule, PSID self) {
    if (!owner || !IsValidSid(owner) || !IsTrusted(owner, self) || !acl) {
        return false;
    }
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        ACE_HEADER* header = NULL;
        if (!GetAce(acl, index, reinterpret_cast<void**>(&header))) {
            return false;
        }
        switch (header->AceType) {
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            continue; // takes rights away, or nothing where its condition fails
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            break; // a grant; a condition is whatever its holder makes it
        default:
            return false; // audit, label, compound: no grant a file's list is read for
        }
        ACCESS_MASK mask = 0;
        PSID sid = GrantedSid(header, &mask);
        if (!sid) {
            return false;
        }
        // Its own entries apply to the folder; inheritable ones to what is
        // made inside it (an inherit-only one to nothing else).
        ACCESS_MASK forbidden = header->AceFlags & INHERIT_ONLY_ACE ? 0 : rule.own;
        if (header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) {
            forbidden |= rule.made;
        }
        if ((mask & forbidden) && !IsTrusted(sid, self) && !IsSid(sid, kOwnerRights) &&
            !IsSid(sid, kCreatorOwner)) {
            return false;
        }
    }
    return true;
}

bool WalkShowsProtected(const char* folder, FolderRightsReader onlyTrustedMayChange) {
    // "X:\..." only: a network share's own rights cannot be read here.
    char path[MAX_PATH];
    size_t length = strlen(folder);
    if (length < 2 || length >= sizeof path || folder[1] != ':') {
        return false;
    }
    memcpy(path, folder, length + 1);
    // Given normalized paths; a "/" missed where a path entered still names a
    // folder on the way, which is read, not stepped over.
    UseBackslashes(path);
    if (length > 2 && path[2] != '\\') {
        return false;
    }
    while (length > 3 && path[length - 1] == '\\') {
        path[--length] = 0;
    }
    if (length == 2) {
        path[length++] = '\\';
        path[length] = 0;
    }
    BYTE account[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    PSID self = ElevatedAccount(account, sizeof account);
    FolderRule rule = kProvenFolder;
    for (;;) {
        // The rights read through a link are its target's, while the walk
        // goes on above the link's own name: nothing is proven through one.
        if (OsIsLink(path) || !onlyTrustedMayChange(path, rule, self)) {
            return false;
        }
        if (length <= 3) {
            return true; // the drive's root
        }
        char* last = strrchr(path, '\\');
        length = static_cast<size_t>(last - path);
        // The root keeps its backslash: "C:\".
        path[length == 2 ? 3 : length] = 0;
        length = length == 2 ? 3 : length;
        rule = kFolderAbove;
    }
}

bool OsFolderIsProtected(const char* folder) {
    return WalkShowsProtected(folder, FolderOnlyTrustedMayChange);
}

// RtlGenRandom: advapi32's entry to the system's generator (the one
// CryptGenRandom draws from), without a provider to acquire.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

bool OsRandomBytes(void* bytes, size_t size) {
    return size <= 0xFFFFFFFFu && SystemFunction036(bytes, static_cast<ULONG>(size)) != FALSE;
}

bool OsIsElevated() {
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    // Systems without elevation (before Vista) do not know this class: the
    // query fails there and the process counts as not elevated.
    TOKEN_ELEVATION elevation = {0};
    DWORD size = 0;
    BOOL known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return known && elevation.TokenIsElevated != 0;
}

bool OsRunElevatedAndWait(const char* arguments, uint32_t* exitCode) {
    *exitCode = 0;
    // The updater may lie in a folder the code page cannot name (a Greek
    // user's Downloads): its short form, as every folder from the system.
    WCHAR module[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    char program[MAX_PATH * 3];
    if (!AnsiPath(module, program, sizeof program)) {
        return false;
    }
    SHELLEXECUTEINFOA execute;
    ZeroMemory(&execute, sizeof execute);
    execute.cbSize = sizeof execute;
    // The process handle, to wait on; and no return before the start is done.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    execute.lpVerb = "runas";
    execute.lpFile = program;
    execute.lpParameters = arguments;
    execute.nShow = SW_SHOWNORMAL;
    // The prompt belongs to the progress window, so it comes in front of it
    // and not behind.
    execute.hwnd = ProgressWindowHandle();
    auto shellExecute =
        FunctionAs<decltype(&ShellExecuteExA)>(SystemDllFunction("shell32.dll", "ShellExecuteExA"));
    if (!shellExecute) {
        return false;
    }
    // The shell may hand the start to its extensions, which need COM; it is
    // given back before the wait, so no hidden window of it waits unserved.
    // Without ole32 the start goes on as when COM would not start.
    auto initializeCom =
        FunctionAs<decltype(&CoInitializeEx)>(SystemDllFunction("ole32.dll", "CoInitializeEx"));
    auto uninitializeCom =
        FunctionAs<decltype(&CoUninitialize)>(SystemDllFunction("ole32.dll", "CoUninitialize"));
    HRESULT com = initializeCom && uninitializeCom
                      ? initializeCom(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)
                      : E_FAIL;
    BOOL started = shellExecute(&execute);
    DWORD error = GetLastError();
    if (SUCCEEDED(com)) {
        uninitializeCom();
    }
    if (!started) {
        SetLastError(error); // ERROR_CANCELLED when the user said no
        return false;
    }
    if (execute.hProcess) {
        // The window keeps answering while the copy runs.
        WaitServingWindows(execute.hProcess);
        DWORD code = 0;
        if (GetExitCodeProcess(execute.hProcess, &code)) {
            *exitCode = code;
        }
        CloseHandle(execute.hProcess);
    }
    return true;
}
