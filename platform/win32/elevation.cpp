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

bool IsSid(PSID sid, const char* text) {
    PSID other = NULL;
    if (!ConvertStringSidToSidA(text, &other)) {
        return false;
    }
    bool same = EqualSid(sid, other) != FALSE;
    LocalFree(other);
    return same;
}

bool IsTrusted(PSID sid) {
    for (const char* text : kTrustedSids) {
        if (IsSid(sid, text)) {
            return true;
        }
    }
    return false;
}

// The owner and access list of folder, to OnlyTrustedMayChange.
bool FolderOnlyTrustedMayChange(const char* folder, ACCESS_MASK forbidden) {
    PSID owner = NULL;
    PACL acl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (GetNamedSecurityInfoA(folder, SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, NULL,
                              &acl, NULL, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool only = OnlyTrustedMayChange(owner, acl, forbidden);
    LocalFree(descriptor);
    return only;
}

} // namespace

bool OnlyTrustedMayChange(PSID owner, PACL acl, ACCESS_MASK forbidden) {
    if (!owner || !IsTrusted(owner) || !acl) {
        return false;
    }
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        ACE_HEADER* header = NULL;
        if (!GetAce(acl, index, reinterpret_cast<void**>(&header))) {
            return false;
        }
        if (header->AceFlags & INHERIT_ONLY_ACE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            continue; // applies to what is made below, or takes rights away
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            return false; // a kind of grant not read here: nothing is proven
        }
        ACCESS_ALLOWED_ACE* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = &allowed->SidStart;
        if ((allowed->Mask & forbidden) && !IsTrusted(sid) && !IsSid(sid, kOwnerRights)) {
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
    ACCESS_MASK forbidden = kChangeFolder;
    for (;;) {
        // The rights read through a link are its target's, while the walk
        // goes on above the link's own name: nothing is proven through one.
        if (OsIsLink(path) || !onlyTrustedMayChange(path, forbidden)) {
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
        forbidden = kChangeAbove;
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
        WaitForSingleObject(execute.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(execute.hProcess, &code)) {
            *exitCode = code;
        }
        CloseHandle(execute.hProcess);
    }
    return true;
}
