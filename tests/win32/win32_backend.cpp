// What the win32 backend does that the host emulation has no counterpart for:
// What the win32 backend does that the host emulation has no counterpart for:
// the hidden and system attributes, system DLLs loaded late, and the ANSI code
// page of listed names. The rules both backends keep are
// tests/platform/platform_contract_test.cpp, built into this program too.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <set>
#include <string>
#include <vector>

#include "apply/backup.h"
#include "apply/journal.h"
#include "control/run_log.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/waiting_files.h"
#include "platform/platform.h"
#include "platform/win32/folder_rights.h"
#include "platform/win32/system_dll.h"
#include "tests/support/contract_machine.h"

namespace {

class Win32Files : public ::testing::Test {
  protected:
    ContractMachine machine;

    std::string Path(const std::string& name) const {
        return machine.Path(name);
    }
};

} // namespace

// A leftover "SKUpdate.ini" or "temp1.cab" may be hidden or a system file.
// Windows refuses CREATE_ALWAYS on such a file unless asked for the same
// attributes (Wine 8 does not refuse it: there only the result shows).
TEST_F(Win32Files, CreateCutsAnExistingHiddenOrSystemFileToTheNewBytes) {
    const DWORD kinds[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
    for (DWORD kind : kinds) {
        machine.Write("SKUpdate.ini", "a longer text left by an earlier run");
        ASSERT_TRUE(SetFileAttributesA(Path("SKUpdate.ini").c_str(), kind));
        OsFile file = OsFileCreate(Path("SKUpdate.ini").c_str());
        ASSERT_NE(file, kOsNoFile) << "attributes " << kind << ", error " << OsLastError();
        uint32_t written = 0;
        EXPECT_TRUE(OsFileWrite(file, "new", 3, &written));
        OsFileClose(file);
        EXPECT_EQ(machine.Read("SKUpdate.ini"), "new") << "attributes " << kind;
        SetFileAttributesA(Path("SKUpdate.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A hidden descriptor is written (the rename of the new text over it keeps
// working), and read back.
TEST_F(Win32Files, AHiddenDescriptorIsWritten) {
    const std::string descriptor = Path("SKUpdate.ini");
    machine.Write("SKUpdate.ini", "[Status]\r\nCurStat=4\r\n");
    ASSERT_TRUE(SetFileAttributesA(descriptor.c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(OsProfileWriteString("Status", "CurStat", "3", descriptor.c_str()));
    EXPECT_EQ(OsProfileInt("Status", "CurStat", -1, descriptor.c_str()), 3);
    EXPECT_FALSE(machine.Exists("SKUpdate.iniTemp"));
}

// An undo puts back a hidden or system file as it found it; other attributes
// (archive, ...) are none of the updater's business.
TEST_F(Win32Files, HiddenAndSystemAttributesAreKeptAndPutBack) {
    machine.Write("a.dll", "abc");
    const std::string path = Path("a.dll");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(OsGetAttributes(path.c_str()), kOsAttributeHidden);
    ASSERT_TRUE(OsSetAttributes(path.c_str(), kOsAttributeSystem | kOsAttributeReadOnly));
    EXPECT_EQ(GetFileAttributesA(path.c_str()) &
                  (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
              static_cast<DWORD>(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(OsSetAttributes(path.c_str(), 0));
    EXPECT_EQ(OsGetAttributes(path.c_str()), 0u);
}

// planted.dll (tests/wine/planted_dll.c) stands beside unit_tests.exe and
// nowhere in the system folder: a plain LoadLibraryA finds it there, as
// Windows would find a comdlg32.dll planted beside SkUpdate.exe.
TEST(SystemDll, ADllBesideTheExecutableIsNotLoaded) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    ASSERT_TRUE(length > 0 && length < sizeof path);
    std::string planted(path);
    planted = planted.substr(0, planted.find_last_of('\\') + 1) + "planted.dll";
    ASSERT_NE(GetFileAttributesA(planted.c_str()), INVALID_FILE_ATTRIBUTES) << planted;

    EXPECT_EQ(SystemDllFunction("planted.dll", "InitCommonControlsEx"), nullptr);
    EXPECT_EQ(GetModuleHandleA("planted.dll"), nullptr);
}

TEST(SystemDll, TheFunctionsOfASystemDllAreFound) {
    EXPECT_NE(SystemDllFunction("comdlg32.dll", "GetOpenFileNameA"), nullptr);
    EXPECT_NE(SystemDllFunction("shell32.dll", "ShellExecuteExA"), nullptr);
    EXPECT_EQ(SystemDllFunction("comdlg32.dll", "NoSuchFunction"), nullptr);
}

// A listed name is handed out only when the ANSI code page holds it exactly.
// Without that rule, Windows' ANSI listing gives a name by its best-fit table
// ("．．＼" as "..\", "Ā" as "A") or with "?" for what has no twin. The
// table is code page 1252's, Wine's for an English or a C locale.
TEST_F(Win32Files, OnlyNamesTheCodePageHoldsExactlyAreListed) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "the table is code page 1252's; this system's is " << GetACP();
    }
    struct Case {
        const wchar_t* name;
        const char* listed; // null: not listed
    } cases[] = {
        {L"plain.txt", "plain.txt"},
        {L"caf\u00e9.txt", "caf\xe9.txt"},
        {L"\u20ac.txt", "\x80.txt"}, // the euro sign is 0x80 in 1252
        {L"\uff0e\uff0e\uff3cvictim.txt", nullptr},
        {L"\u0100.txt", nullptr}, // best fit: "A.txt"
        {L"\u3042.txt", nullptr}, // no twin: "?.txt"
    };
    wchar_t folder[MAX_PATH];
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, machine.Folder().c_str(), -1, folder, MAX_PATH), 0);
    std::set<std::string> expected = {".", ".."};
    for (const Case& c : cases) {
        std::wstring path = L"\\\\?\\" + std::wstring(folder) + c.name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << "case " << (&c - cases);
        CloseHandle(file);
        if (c.listed) {
            expected.insert(c.listed);
        }
    }
    std::set<std::string> listed;
    OsFindData found;
    OsFind find = OsFindFirst(Path("*").c_str(), &found);
    ASSERT_NE(find, kOsNoFind);
    do {
        listed.insert(found.name);
    } while (OsFindNext(find, &found));
    OsFindClose(find);
    EXPECT_EQ(listed, expected);
}

namespace {

// An entry SDDL cannot write on every system (Wine's parser knows no
// conditions): its kind, flags, rights and account, with a condition's bytes
// after the account where the kind has one.
struct RawAce {
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    const char* sid; // null: no such entry
};

// The descriptor's access list with raw appended, in buffer.
PACL WithAce(PACL acl, const RawAce& raw, BYTE* buffer, DWORD size) {
    PSID sid = NULL;
    if (!ConvertStringSidToSidA(raw.sid, &sid)) {
        return NULL;
    }
    ACL_SIZE_INFORMATION info = {};
    GetAclInformation(acl, &info, sizeof info, AclSizeInformation);
    PACL out = reinterpret_cast<PACL>(buffer);
    InitializeAcl(out, size, ACL_REVISION_DS);
    for (DWORD index = 0; index < info.AceCount; ++index) {
        ACE_HEADER* header = NULL;
        GetAce(acl, index, reinterpret_cast<void**>(&header));
        AddAce(out, ACL_REVISION_DS, MAXDWORD, header, header->AceSize);
    }
    // A condition's bytes: "artx" and an expression (here a lone attribute
    // name, which Windows would evaluate; nothing here reads it).
    const BYTE condition[] = {'a', 'r', 't', 'x', 0xf8, 2, 0, 0, 0, 'x', 0, 0, 0};
    bool object = raw.type == ACCESS_ALLOWED_OBJECT_ACE_TYPE;
    bool callback =
        raw.type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || raw.type == ACCESS_DENIED_CALLBACK_ACE_TYPE;
    BYTE ace[128] = {};
    DWORD at = sizeof(ACE_HEADER);
    memcpy(ace + at, &raw.mask, sizeof raw.mask);
    at += sizeof raw.mask;
    if (object) {
        DWORD flags = ACE_OBJECT_TYPE_PRESENT;
        memcpy(ace + at, &flags, sizeof flags);
        at += sizeof flags + sizeof(GUID); // a zero GUID
    }
    memcpy(ace + at, sid, GetLengthSid(sid));
    at += GetLengthSid(sid);
    LocalFree(sid);
    if (callback) {
        memcpy(ace + at, condition, sizeof condition);
        at += sizeof condition;
    }
    at = (at + 3) & ~3u;
    ACE_HEADER header = {raw.type, raw.flags, static_cast<WORD>(at)};
    memcpy(ace, &header, sizeof header);
    return AddAce(out, ACL_REVISION_DS, MAXDWORD, ace, at) ? out : NULL;
}

} // namespace

// Who may change a folder, from owners and access lists as Windows gives them
// (Wine makes a file's from its Unix owner: OsFolderIsProtected is proven on
// real folders by tests/wine/access_denied.py, refusing; these are the
// descriptors of a Windows machine).
TEST(FolderRights, OnlyAdministratorsSystemAndTrustedInstallerMayChangeAProtectedFolder) {
    const char kTi[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    // The elevated process's own account, an administrator's.
    const char kSelf[] = "S-1-5-21-1-2-3-500";
    const std::string admins = "(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    struct Case {
        std::string sddl;
        bool above; // a folder above the installation (C:\)
        bool only;
        RawAce extra = {0, 0, 0, nullptr};
    } cases[] = {
        // "C:\Program Files" as it comes: users read and run.
        {"O:" + std::string(kTi) + "D:P" + admins + "(A;OICI;0x1200a9;;;BU)", false, true},
        {"O:BAD:P" + admins + "(A;OICI;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)", false, true},
        {"O:SYD:P" + admins + "(A;;0x1301bf;;;OW)", false, true},
        // Owned by a user, who may re-permission it whatever it says.
        {"O:BUD:P" + admins, false, false},
        {"O:S-1-5-21-1-2-3-1001D:P" + admins, false, false},
        // Made by the administrator under the "object creator" owner policy:
        // his account owns it, and CREATOR OWNER's entry became his.
        {"O:" + std::string(kSelf) + "D:P" + admins + "(A;;FA;;;" + kSelf + ")", false, true},
        {"O:" + std::string(kSelf) + "D:P" + admins, true, true},
        // Someone else may write, append (make folders), delete, re-permission, take over.
        {"O:BAD:P" + admins + "(A;OICI;FW;;;BU)", false, false},
        {"O:BAD:P" + admins + "(A;;0x4;;;AU)", false, false},
        {"O:BAD:P" + admins + "(A;;0x10000;;;WD)", false, false},
        {"O:BAD:P" + admins + "(A;;WD;;;S-1-5-21-1-2-3-1001)", false, false},
        {"O:BAD:P" + admins + "(A;;WO;;;BU)", false, false},
        {"O:BAD:P" + admins + "(A;;GA;;;BU)", false, false},
        // Entries for "subfolders and files only": users would own what the
        // update makes inside (files, folders, or both), whatever is denied
        // on the folder itself. Reading is harmless; CREATOR OWNER is whoever
        // makes it, which only the trusted can; CREATOR GROUP is not.
        {"O:BAD:P" + admins + "(A;OICIIO;FA;;;BU)(D;;FA;;;WD)", false, false},
        {"O:BAD:P" + admins + "(A;OIIO;FW;;;BU)", false, false},
        {"O:BAD:P" + admins + "(A;CIIO;0x6;;;AU)", false, false},
        {"O:BAD:P" + admins + "(A;OICIIO;SD;;;BU)", false, false},
        {"O:BAD:P" + admins + "(A;OICIIO;GR;;;BU)(A;OICIIO;GA;;;CO)", false, true},
        {"O:BAD:P" + admins + "(A;OICIIO;GA;;;CG)", false, false},
        // Inheritable and the folder's own at once: both counts.
        {"O:BAD:P" + admins + "(A;OICI;0x1200a9;;;BU)(A;OI;FW;;;BU)", false, false},
        // Conditional entries: a grant whose condition the user may meet is
        // a grant; a conditional denial takes away at most.
        {"O:BAD:P" + admins,
         false,
         false,
         {ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_WRITE_DATA, "S-1-5-32-545"}},
        {"O:BAD:P" + admins,
         false,
         false,
         {ACCESS_ALLOWED_CALLBACK_ACE_TYPE, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE, GENERIC_WRITE,
          "S-1-5-11"}},
        {"O:BAD:P" + admins,
         false,
         true,
         {ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, 0x1200a9, "S-1-5-32-545"}},
        {"O:BAD:P" + admins,
         false,
         true,
         {ACCESS_DENIED_CALLBACK_ACE_TYPE, 0, FILE_ALL_ACCESS, "S-1-1-0"}},
        {"O:BAD:P" + admins,
         false,
         true,
         {ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_ALL_ACCESS, "S-1-5-18"}},
        // An object entry is a grant as any; an audit entry has no place here.
        {"O:BAD:P" + admins,
         false,
         false,
         {ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, DELETE, "S-1-5-32-545"}},
        {"O:BAD:P" + admins, false, false, {SYSTEM_AUDIT_ACE_TYPE, 0, 0x1200a9, "S-1-5-32-545"}},
        // What applies only below does not open the folder; a denial opens nothing.
        {"O:BAD:P" + admins + "(A;OICIIO;0x1200a9;;;BU)(D;;FA;;;WD)", false, true},
        // No access list: everyone may do everything (Windows gives one as
        // null, as "D:NO_ACCESS_CONTROL" reads; Wine reads that as empty).
        {"O:BA", false, false},
        // An empty one: no one may do anything but the owner, who is trusted
        // (what the update needs then fails, and changes nothing).
        {"O:BAD:P", false, true},
        // "C:\" as it comes: users make folders there, and that alone is no way in...
        {"O:SYD:P" + admins + "(A;;0x1200a9;;;BU)(A;;0x4;;;AU)(A;OICIIO;SDGXGWGR;;;AU)", true,
         true},
        // ...but deleting its entries, or renaming them away, is.
        {"O:SYD:P" + admins + "(A;;0x40;;;AU)", true, false},
        {"O:SYD:P" + admins + "(A;;0x10000;;;BU)", true, false},
        {"O:BUD:P" + admins, true, false},
        // Writing a file into the folder above changes nothing below it.
        {"O:SYD:P" + admins + "(A;;0x2;;;BU)", true, true},
        {"O:SYD:P" + admins + "(A;;0x2;;;BU)", false, false},
    };
    PSID self = NULL;
    ASSERT_TRUE(ConvertStringSidToSidA(kSelf, &self));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sddl + (c.extra.sid ? " + " + std::to_string(c.extra.type) + " " +
                                                 std::to_string(c.extra.mask) + " " + c.extra.sid
                                           : ""));
        PSECURITY_DESCRIPTOR descriptor = NULL;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
            c.sddl.c_str(), SDDL_REVISION_1, &descriptor, NULL));
        PSID owner = NULL;
        PACL acl = NULL;
        BOOL defaulted = FALSE, present = FALSE;
        ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
        ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
        BYTE buffer[1024];
        if (c.extra.sid) {
            ASSERT_TRUE(present && acl);
            acl = WithAce(acl, c.extra, buffer, sizeof buffer);
            ASSERT_NE(acl, nullptr);
        }
        const FolderRule& rule = c.above ? kFolderAbove : kProvenFolder;
        EXPECT_EQ(OnlyTrustedMayChange(owner, present ? acl : NULL, rule, self), c.only);
        // Without an elevated account of its own, the process trusts no owner
        // but the three.
        if (strstr(c.sddl.c_str(), kSelf)) {
            EXPECT_FALSE(OnlyTrustedMayChange(owner, present ? acl : NULL, rule, NULL));
        }
        LocalFree(descriptor);
    }
    LocalFree(self);
}

namespace {

// The access list of path, read back as any process reads it; empty when
// there is none to read. protectedList: not inherited from the parent.
std::string ListOf(const std::string& path, bool* protectedList) {
    PACL acl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL,
                              &acl, NULL, &descriptor) != ERROR_SUCCESS) {
        return "";
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    *protectedList = (control & SE_DACL_PROTECTED) != 0;
    char* text = NULL;
    std::string list;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, NULL)) {
        list = text;
        LocalFree(text);
    }
    // Under the owner the copy's records get (Administrators), would the
    // decision take it?
    PSID administrators = NULL;
    ConvertStringSidToSidA("BA", &administrators);
    if (!OnlyTrustedMayChange(administrators, acl, kProvenFolder, NULL)) {
        list += " (not only the trusted may change it)";
    }
    LocalFree(administrators);
    LocalFree(descriptor);
    return list;
}

} // namespace

// The copy's records in an install folder whose entries for "subfolders and
// files only" give users full control: each is made with the protected list
// in the call that makes it, not with what the folder hands down. Windows
// keeps the list as given and it is read back whole. Wine keeps none on this
// file system: it shows a file's Unix modes as a list, where a list passed at
// creation still tells (no entry for Everyone, which its default grants).
TEST_F(Win32Files, TheCopysRecordsCarryTheProtectedListFromTheirCreation) {
    // The list the calls pass: only the trusted may change what it covers,
    // users read, nothing from the parent.
    PSECURITY_DESCRIPTOR given = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        kProtectedSddl, SDDL_REVISION_1, &given, NULL));
    PACL givenAcl = NULL;
    PSID administrators = NULL;
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorDacl(given, &present, &givenAcl, &defaulted);
    ConvertStringSidToSidA("BA", &administrators);
    EXPECT_TRUE(OnlyTrustedMayChange(administrators, givenAcl, kProvenFolder, NULL));
    LocalFree(administrators);
    LocalFree(given);

    const std::string install = Path("Sketra");
    ASSERT_TRUE(CreateDirectoryA(install.c_str(), NULL));
    char loose[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;WD)(A;OICIIO;FA;;;BU)";
    PSECURITY_DESCRIPTOR descriptor = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(loose, SDDL_REVISION_1,
                                                                     &descriptor, NULL));
    PACL acl = NULL;
    GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    ASSERT_EQ(SetNamedSecurityInfoA(const_cast<char*>(install.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    NULL, NULL, acl, NULL),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(descriptor);
    const std::string backup = install + "\\Backup\\";
    ASSERT_TRUE(RunLogOpenInBackupFolder(backup.c_str(), kCopyLogName));
    RunLog("a line of the copy");
    RunLogOpen("");
    Journal* journal = NewJournal(0x4242);
    FileWaits waits = {};
    ASSERT_TRUE(JournalBegin(journal, &waits, install.c_str(), backup.c_str(), false, true));
    FreeJournal(journal);
    ASSERT_TRUE(OsCreateFolder((install + "\\Plain").c_str()));
    bool inherited = false;
    const std::string plain = ListOf(install + "\\Plain", &inherited);
    const bool keepsLists = plain.find(";BU)") != std::string::npos;

    const std::string records[] = {backup, backup + "SKUpdate Copy.log",
                                   install + "\\SKUpdate Journal.txt",
                                   install + "\\SKUpdate Originals"};
    for (const std::string& record : records) {
        bool isProtected = false;
        std::string list = ListOf(record, &isProtected);
        SCOPED_TRACE(record + ": " + list + "; made the ordinary way: " + plain);
        ASSERT_FALSE(list.empty());
        if (keepsLists) {
            EXPECT_TRUE(isProtected);
            EXPECT_EQ(list.find("not only the trusted"), std::string::npos);
            EXPECT_NE(list.find(";BU)"), std::string::npos); // users read it
        } else {
            EXPECT_EQ(list.find(";WD)"), std::string::npos);
        }
    }
    // The contrast: what the folder hands down grants Everyone.
    EXPECT_NE(plain.find(";WD)"), std::string::npos) << plain;
}

namespace {

// The folders the proof's walk reads, in order, as "FOLDER|above" for those
// above the first; the walk's own reader would read a descriptor instead.
std::vector<std::string> g_read;

bool RecordTrusted(const char* folder, const FolderRule& rule, PSID) {
    g_read.push_back(std::string(folder) + (rule.own == kFolderAbove.own ? "|above" : ""));
    return true;
}

// The folders above the machine's folder, up to "C:\", as the walk reads them.
std::vector<std::string> FoldersAbove(std::string folder) {
    std::vector<std::string> above;
    folder.pop_back(); // the trailing backslash
    for (size_t last = folder.rfind('\\'); last != std::string::npos && last > 2;
         last = folder.rfind('\\')) {
        above.push_back(folder + "|above");
        folder.resize(last);
    }
    above.push_back(folder + "|above");
    above.push_back(folder.substr(0, 2) + "\\|above");
    return above;
}

} // namespace

// Windows takes "/" for "\": a link (here a junction, under Wine a Unix link,
// which Wine shows as a reparse point) named through "/" is one on the way,
// to the link check and to the proof's walk, which reads every folder named
// through "/" and stops at the link, whatever the rights read say.
TEST_F(Win32Files, ALinkNamedThroughASlashIsOnTheWayToTheLinkCheckAndTheProof) {
    ASSERT_TRUE(OsCreateFolder(Path("Real").c_str()));
    ASSERT_TRUE(OsCreateFolder(Path("Real\\Sub").c_str()));
    ASSERT_TRUE(OsCreateFolder(Path("Target").c_str()));
    ASSERT_TRUE(OsCreateFolder(Path("Target\\Sub").c_str()));
    ASSERT_TRUE(machine.MakeFolderLink("Linked", "Target"));

    struct Case {
        const char* name;
        bool link;
    } cases[] = {
        {"Linked/Sub", true}, {"Linked\\Sub/", true}, {"Linked/", true},
        {"Real/Sub", false},  {"Real/Sub/", false},   {"Real\\Sub", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = Path(c.name);
        EXPECT_EQ(PathCrossesLink(folder.c_str()), c.link);
        g_read.clear();
        EXPECT_EQ(WalkShowsProtected(folder.c_str(), RecordTrusted), !c.link);
        if (!c.link) {
            std::vector<std::string> expected = {Path("Real\\Sub"), Path("Real") + "|above"};
            for (const std::string& above : FoldersAbove(machine.Folder())) {
                expected.push_back(above);
            }
            EXPECT_EQ(g_read, expected);
        }
    }
    // With "/" as the drive's own separator too.
    std::string slashed = Path("Real\\Sub");
    for (char& c : slashed) {
        c = c == '\\' ? '/' : c;
    }
    EXPECT_TRUE(WalkShowsProtected(slashed.c_str(), RecordTrusted));
    EXPECT_FALSE(PathCrossesLink(slashed.c_str()));
}

// The user's TMP, which he may write with "/", is handed out with "\\" alone:
// GetTempPathW makes it a full path, which the host's emulation of it does too.
TEST_F(Win32Files, TheTempFolderNamedThroughASlashHoldsBackslashes) {
    ASSERT_TRUE(OsCreateFolder(Path("My Temp").c_str()));
    std::string slashed = Path("My Temp/");
    for (char& c : slashed) {
        c = c == '\\' ? '/' : c;
    }
    char saved[MAX_PATH] = "";
    DWORD had = GetEnvironmentVariableA("TMP", saved, sizeof saved);
    ASSERT_TRUE(SetEnvironmentVariableA("TMP", slashed.c_str()));
    char temp[MAX_PATH];
    uint32_t length = OsTempPath(temp, sizeof temp);
    SetEnvironmentVariableA("TMP", had ? saved : NULL);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::string(temp).find('/'), std::string::npos) << temp;
    EXPECT_EQ(GetFileAttributesA(temp) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}
