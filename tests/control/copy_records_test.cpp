// What the copy with administrator rights makes inside the installation: its
// log, the backup folder, the journal and the originals folder are protected
// in the call that makes them, whatever the install folder hands down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "apply/backup.h"
#include "apply/journal.h"
#include "control/run_log.h"
#include "core/names.h"
#include "core/waiting_files.h"
#include "platform/platform.h"
#include "tests/support/test_prefix.h"

namespace {

const char kBackup[] = "C:\\Sketra\\Backup\\";

struct Write {
    const char* what;
    std::function<bool()> run;
};

bool Created(OsFile file) {
    OsFileClose(file);
    return file != kOsNoFile;
}

void BeginJournal() {
    Journal* journal = NewJournal(0x4242);
    FileWaits waits = {};
    EXPECT_TRUE(JournalBegin(journal, &waits, "C:\\Sketra", kBackup, false, true));
    FreeJournal(journal);
}

} // namespace

// "+C:\Sketra": the install folder's own rights keep users out, but its
// entries for "subfolders and files only" give them what is made inside (the
// proof refuses such a folder; this is the second line). A standard user then
// tries to change each record the copy made: every try is refused. A folder
// the copy made the ordinary way shows what the user would have had.
TEST(CopyRecords, WhatTheCopyMakesInTheInstallationIsNotTheUsers) {
    struct Case {
        const char* made;
        std::function<void()> make;
        std::vector<Write> userWrites;
    } cases[] = {
        {"the copy's log",
         [] {
             ASSERT_TRUE(RunLogOpenInBackupFolder(kBackup, kCopyLogName));
             RunLog("a line of the copy");
             RunLogOpen(""); // no log for what follows
         },
         {{"append", [] { return OsLogAppend("C:\\Sketra\\Backup\\SKUpdate Copy.log", "x"); }},
          {"delete", [] { return OsDeleteFile("C:\\Sketra\\Backup\\SKUpdate Copy.log"); }},
          {"plant", [] { return Created(OsFileCreate("C:\\Sketra\\Backup\\a.dll")); }}}},
        {"the backup folder",
         [] { EXPECT_EQ(PrepareBackupFolder(kBackup, false, true), kBackupOn); },
         {{"plant", [] { return Created(OsFileCreate("C:\\Sketra\\Backup\\a.dll")); }},
          {"new folder", [] { return OsCreateFolder("C:\\Sketra\\Backup\\Sub"); }}}},
        {"the journal and the originals folder",
         BeginJournal,
         {{"rewrite",
           [] { return Created(OsFileOpenWriteExisting("C:\\Sketra\\SKUpdate Journal.txt")); }},
          {"delete", [] { return OsDeleteFile("C:\\Sketra\\SKUpdate Journal.txt"); }},
          {"plant an original",
           [] { return Created(OsFileCreate("C:\\Sketra\\SKUpdate Originals\\a.dll")); }}}},
    };
    for (const Case& c : cases) {
        TestPrefix prefix;
        prefix.Write("denied.txt", "+C:\\Sketra\n");
        prefix.Write("drive_c/Sketra/Sketra9.exe", "exe");
        setenv("SKUPDATE_ELEVATED", "1", 1);
        c.make();
        ASSERT_TRUE(OsCreateFolder("C:\\Sketra\\Plain"));
        unsetenv("SKUPDATE_ELEVATED");
        for (const Write& write : c.userWrites) {
            SCOPED_TRACE(std::string(c.made) + ": " + write.what);
            EXPECT_FALSE(write.run());
            EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);
        }
        EXPECT_TRUE(Created(OsFileCreate("C:\\Sketra\\Plain\\a.dll"))) << c.made;
    }
}
