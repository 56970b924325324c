// The host emulation of folders a process may not write without administrator
// rights, which the elevation scenarios rely on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/platform.h"
#include "tests/support/test_prefix.h"

namespace {

struct Operation {
    const char* name;
    std::function<bool()> run;
};

bool Created(OsFile file) {
    OsFileClose(file);
    return file != kOsNoFile;
}

// Every way the updater writes into "C:\App", each on its own file.
std::vector<Operation> WritesIntoApp() {
    return {
        {"create", [] { return Created(OsFileCreate("C:\\App\\new.dll")); }},
        {"open for writing", [] { return Created(OsFileOpenWrite("C:\\App\\a.dll")); }},
        {"delete", [] { return OsDeleteFile("C:\\App\\b.dll"); }},
        {"rename in", [] { return OsMoveFile("C:\\Temp\\in.dll", "C:\\App\\in.dll"); }},
        {"rename out", [] { return OsMoveFile("C:\\App\\c.dll", "C:\\Temp\\c.dll"); }},
        {"replace", [] { return OsReplaceFile("C:\\Temp\\r.dll", "C:\\App\\d.dll"); }},
        {"replace in order",
         [] { return OsReplaceFileInOrder("C:\\Temp\\s.dll", "C:\\App\\g.dll"); }},
        {"open an existing file for writing",
         [] { return Created(OsFileOpenWriteExisting("C:\\App\\h.dll")); }},
        {"copy in", [] { return OsCopyFile("C:\\Temp\\k.dll", "C:\\App\\k.dll"); }},
        {"attributes", [] { return OsSetNormalAttributes("C:\\App\\e.dll"); }},
        {"read-only", [] { return OsSetReadOnly("C:\\App\\f.dll"); }},
        {"new folder", [] { return OsCreateFolder("C:\\App\\Sub"); }},
        {"profile", [] { return OsProfileWriteString("S", "K", "V", "C:\\App\\g.ini"); }},
        {"probe", [] { return OsCanWriteFolder("C:\\App\\"); }},
    };
}

void MakeMachine(const TestPrefix& prefix) {
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        prefix.Write(std::string("drive_c/App/") + name + ".dll", "old");
    }
    for (const char* name : {"in", "r", "s", "k"}) {
        prefix.Write(std::string("drive_c/Temp/") + name + ".dll", "new");
    }
}

} // namespace

TEST(HostElevation, DeniedFoldersRefuseEveryWriteUnlessElevated) {
    struct Case {
        const char* denied;
        const char* elevated;
        bool allowed;
    } cases[] = {
        {"C:\\APP\r\n", nullptr, false},
        {"C:\\App\n", "1", true},
        {"C:\\App\n", "0", false},
        {"!C:\\App\n", "1", false},
        // The owner denied himself writes: the updater's are refused all the same.
        {"~C:\\App\n", nullptr, false},
        {"~C:\\App\n", "1", true},
        {"C:\\Ap\nC:\\App\\Other\n", nullptr, true},
        {"C:\\\n", nullptr, false},
    };
    for (const Case& c : cases) {
        TestPrefix prefix;
        MakeMachine(prefix);
        prefix.Write("denied.txt", c.denied);
        if (c.elevated) {
            setenv("SKUPDATE_ELEVATED", c.elevated, 1);
        }
        EXPECT_EQ(OsIsElevated(), c.elevated && std::string(c.elevated) == "1");
        for (const Operation& operation : WritesIntoApp()) {
            SCOPED_TRACE(std::string(c.denied) + " " + operation.name);
            EXPECT_EQ(operation.run(), c.allowed);
            if (!c.allowed) {
                EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);
            }
        }
        // Reading is never denied.
        OsFile file = OsFileOpenRead("C:\\App\\a.dll");
        EXPECT_NE(file, kOsNoFile);
        OsFileClose(file);
        unsetenv("SKUPDATE_ELEVATED");
    }
}

// Only a folder the emulation denies to users, below a drive's root (whose
// entries users cannot rename), is one only administrators can change: a "~"
// folder's owner can grant himself back the rights, a "+" folder hands users
// what is made inside it, and a denied folder below a folder users may write
// can be renamed away with its parent.
TEST(HostElevation, OnlyAFolderDeniedToUsersFromTheDrivesRootDownIsProtected) {
    struct Case {
        const char* denied;
        const char* folder;
        bool protectedFolder;
    } cases[] = {
        {"C:\\Program Files\n", "C:\\Program Files\\Sketra 9", true},
        {"C:\\Program Files\\\n", "C:\\Program Files\\Sketra 9\\", true},
        {"!C:\\Program Files\n", "C:\\Program Files", true},
        {"C:\\Program Files\\Sketra 9\n", "C:\\Program Files\\Sketra 9", false},
        {"C:\\Program Files\n~C:\\Program Files\\Sketra 9\n", "C:\\Program Files\\Sketra 9", false},
        {"~C:\\Users\n", "C:\\Users\\Bob", false},
        {"C:\\Program Files\n+C:\\Program Files\\Sketra 9\n", "C:\\Program Files\\Sketra 9", false},
        {"+C:\\Program Files\n", "C:\\Program Files\\Sketra 9\\Tools", false},
        {"C:\\Program Files\n", "C:\\Users\\Bob", false},
        {"C:\\Program Files\n", "C:\\Program", false},
        {"", "C:\\Program Files", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.denied) + " " + c.folder);
        TestPrefix prefix;
        prefix.Write("denied.txt", c.denied);
        EXPECT_EQ(OsFolderIsProtected(c.folder), c.protectedFolder);
        setenv("SKUPDATE_ELEVATED", "1", 1); // rights change nothing of the answer
        EXPECT_EQ(OsFolderIsProtected(c.folder), c.protectedFolder);
        unsetenv("SKUPDATE_ELEVATED");
    }
}

// A link on the way is proven nothing, however the folder's rights read: its
// rights are its target's, while the walk goes on above the link's own name.
// Windows takes "/" for "\\": a link named through one is on the way too.
TEST(HostElevation, NoFolderIsProvenThroughALinkNamedEitherWay) {
    TestPrefix prefix;
    prefix.Write("denied.txt", "C:\\Program Files\n");
    prefix.Write("drive_c/Program Files/Real/Sketra 9/Sketra9.exe", "");
    prefix.Write("drive_c/Users/Bob/Sketra 9/Sketra9.exe", "");
    ASSERT_EQ(symlink(prefix.Host("drive_c/Users/Bob").c_str(),
                      prefix.Host("drive_c/Program Files/Linked").c_str()),
              0);
    struct Case {
        const char* folder;
        bool protectedFolder;
    } cases[] = {
        {"C:\\Program Files\\Linked\\Sketra 9", false},
        {"C:\\Program Files/Linked/Sketra 9", false},
        {"C:/Program Files/Linked", false},
        {"C:\\Program Files\\Linked\\", false},
        {"C:\\Program Files\\Linked/", false},
        {"C:\\Program Files/Real/Sketra 9", true},
        {"C:\\Program Files\\Real\\Sketra 9\\", true},
        {"C:/Program Files/Real/", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsFolderIsProtected(c.folder), c.protectedFolder) << c.folder;
    }
}

// The probe's rules are the contract's (platform_contract_test.cpp); the host
// names a missing folder as Windows' CreateFileA does there.
TEST(HostElevation, TheProbeOfAMissingFolderIsPathNotFound) {
    TestPrefix prefix;
    EXPECT_FALSE(OsCanWriteFolder("C:\\Gone"));
    EXPECT_EQ(OsLastError(), kOsErrorPathNotFound);
}

// A folder made for administrators only is, to the emulation, one more folder
// a process without the rights may not write: the place where the copy with
// rights works, and where a test's standard user may not reach.
TEST(HostElevation, APrivateFolderRefusesEveryWriteUnlessElevated) {
    TestPrefix prefix;
    MakeMachine(prefix);
    setenv("SKUPDATE_ELEVATED", "1", 1);
    ASSERT_TRUE(OsCreatePrivateFolder("C:\\Private"));
    ASSERT_TRUE(OsCopyFile("C:\\Temp\\k.dll", "C:\\Private\\k.dll"));
    unsetenv("SKUPDATE_ELEVATED");
    EXPECT_FALSE(Created(OsFileCreate("C:\\Private\\new.dll")));
    EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);
    EXPECT_FALSE(OsDeleteFile("C:\\Private\\k.dll"));
    EXPECT_FALSE(OsRemoveFolder("C:\\Private"));
    setenv("SKUPDATE_ELEVATED", "1", 1);
    EXPECT_TRUE(OsDeleteFile("C:\\Private\\k.dll"));
    EXPECT_TRUE(OsRemoveFolder("C:\\Private"));
    unsetenv("SKUPDATE_ELEVATED");
    EXPECT_FALSE(prefix.Exists("drive_c/Private"));
    // A folder of that name made later, by anyone, is an ordinary one.
    EXPECT_TRUE(OsCreateFolder("C:\\Private"));
    EXPECT_TRUE(Created(OsFileCreate("C:\\Private\\new.dll")));
}

// A "+" folder: users may make nothing in it, but what stands there is theirs
// unless it was made protected, whoever made it; a protected file keeps its
// rights when it is renamed, as the journal is over its predecessor.
TEST(HostElevation, WhatIsMadeInALooseFolderIsTheUsersUnlessMadeProtected) {
    TestPrefix prefix;
    prefix.Write("denied.txt", "C:\\Program Files\n+C:\\Program Files\\Sketra 9\n");
    prefix.Write("drive_c/Program Files/Sketra 9/Sketra9.exe", "exe");
    setenv("SKUPDATE_ELEVATED", "1", 1);
    ASSERT_TRUE(OsCreateFolder("C:\\Program Files\\Sketra 9\\Plain"));
    ASSERT_TRUE(OsCreateProtectedFolder("C:\\Program Files\\Sketra 9\\Kept"));
    ASSERT_TRUE(Created(OsFileCreateProtected("C:\\Program Files\\Sketra 9\\new.txtTemp")));
    ASSERT_TRUE(OsReplaceFile("C:\\Program Files\\Sketra 9\\new.txtTemp",
                              "C:\\Program Files\\Sketra 9\\new.txt"));
    ASSERT_TRUE(OsLogCreateProtected("C:\\Program Files\\Sketra 9\\Kept\\copy.log"));
    EXPECT_FALSE(Created(OsFileCreateProtected("C:\\Program Files\\Sketra 9\\new.txt")));
    EXPECT_FALSE(OsCreateProtectedFolder("C:\\Program Files\\Sketra 9\\Kept"));
    EXPECT_EQ(OsLastError(), kOsErrorAlreadyExists);
    unsetenv("SKUPDATE_ELEVATED");
    struct Case {
        const char* what;
        bool allowed;
        std::function<bool()> run;
    } cases[] = {
        {"make an entry", false,
         [] { return Created(OsFileCreate("C:\\Program Files\\Sketra 9\\planted.dll")); }},
        {"change the executable", true,
         [] { return Created(OsFileOpenWrite("C:\\Program Files\\Sketra 9\\Sketra9.exe")); }},
        {"write in a plain folder", true,
         [] { return Created(OsFileCreate("C:\\Program Files\\Sketra 9\\Plain\\a.dll")); }},
        {"write in a protected folder", false,
         [] { return Created(OsFileCreate("C:\\Program Files\\Sketra 9\\Kept\\a.dll")); }},
        {"append to a protected log", false,
         [] { return OsLogAppend("C:\\Program Files\\Sketra 9\\Kept\\copy.log", "x"); }},
        {"change a protected file renamed", false,
         [] { return OsDeleteFile("C:\\Program Files\\Sketra 9\\new.txt"); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), c.allowed) << c.what;
    }
}
