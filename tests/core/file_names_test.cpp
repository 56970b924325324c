#include "core/file_names.h"

#include <gtest/gtest.h>

namespace {

// What the two name rules say of a name.
enum Verdict {
    kAccepted, // a file of its own, in its section's folder
    kAlias,    // Windows takes it (or a part of it) for another file or a device
    kRecord,   // one of the updater's own records in the install folder
    kOutside,  // leads out of the section's folder, or holds a character Windows refuses
};

struct NameCase {
    const char* name;
    Verdict verdict;
};

// Each kind the updater refuses, and the look-alikes it must go on taking.
const NameCase kNames[] = {
    // Ordinary names, and names that only look like what is refused.
    {"Sketra9.exe", kAccepted},
    {"Sketra Tools\\Pen.skt", kAccepted},
    {"Sketra Tools/Pen.skt", kAccepted},
    {"a.b.c", kAccepted},
    {".hidden", kAccepted},
    {"Console.dll", kAccepted},
    {"nullable.txt", kAccepted},
    {"auxiliary\\con_.dll", kAccepted},
    {"COM.dll", kAccepted},
    {"COM10.dll", kAccepted}, // two digits: a file
    {"LPT10", kAccepted},
    {"COM0.dll", kAccepted}, // 0 is no port: CreateFile makes a file of it
    {"LPT0.txt", kAccepted},
    {"COM1a.dll", kAccepted},
    {"COM\xB4.dll", kAccepted}, // an accent, not a superscript digit
    {"CONIN.txt", kAccepted},
    {"Sub\\Backups\\x", kAccepted},
    {"MyBackup\\x", kAccepted},
    {"Sub\\Backup\\x.dll", kAccepted}, // the backup folder is the install folder's only
    {"Backups", kAccepted},
    {"Sub\\SKUpdate Journal.txt", kAccepted},
    {"SKUpdate Journal.txt.old", kAccepted},
    {"SKUpdate Probe.tmp2", kAccepted},

    // Devices: in any case, with any extension, in any part of the name.
    {"CON", kAlias},
    {"nul", kAlias},
    {"Aux", kAlias},
    {"PRN", kAlias},
    {"COM1", kAlias},
    {"com9", kAlias},
    {"LPT1", kAlias},
    {"Lpt9", kAlias},
    {"CONIN$", kAlias},
    {"conout$", kAlias},
    {"nul.txt", kAlias},
    {"Com1.dll", kAlias},
    {"NUL.tar.gz", kAlias},
    {"conin$.log", kAlias},
    {"nul .txt", kAlias}, // blanks before the extension are dropped
    {"Sub\\aux\\x.dll", kAlias},
    {"Sub/CON/x.dll", kAlias},
    {"Sub\\prn.txt", kAlias},
    {"COM\xB9", kAlias}, // COM and LPT with a superscript 1, 2 or 3 (code page 1252)
    {"com\xB2.dll", kAlias},
    {"LPT\xB3", kAlias},
    {"Sub\\lpt\xB9.txt", kAlias},

    // A trailing dot or blank, which Windows drops.
    {"a.dll.", kAlias},
    {"a.dll ", kAlias},
    {"a.dll. .", kAlias},
    {"Sub \\a.dll", kAlias},
    {"Sub.\\a.dll", kAlias},
    {".", kAlias},
    {"Sub\\.\\a.dll", kAlias},
    {"..", kAlias},
    {"..\\Outside.txt", kAlias},
    {"Sketra Tools\\..\\..\\Outside.txt", kAlias},

    // A '~', which may make the name another file's 8.3 short name.
    {"SKCORE~1.DLL", kAlias},
    {"SKETRA~1\\Pen.skt", kAlias},
    {"a~", kAlias},

    // The updater's records, in any case.
    {"Backup", kRecord},
    {"SKUpdate Originals", kRecord},
    {"skupdate originals\\3", kRecord},
    {"backup\\Log.txt", kRecord},
    {"BACKUP/Sketra9.exe", kRecord},
    {"SKUpdate Journal.txt", kRecord},
    {"skupdate journal.TXT", kRecord},
    {"SKUpdate Journal.txtTemp", kRecord},
    {"SKUPDATE JOURNAL.TXTTEMP", kRecord},
    {"SKUpdate Probe.tmp", kRecord},
    {"skupdate probe.TMP", kRecord},

    // Out of the folder, or characters Windows refuses.
    {"", kOutside},
    {"\\Outside.txt", kOutside},
    {"/Outside.txt", kOutside},
    {"C:\\Outside.txt", kOutside},
    {"D:Outside.txt", kOutside},
    {"a.txt:stream", kOutside},
    {"a<b>.txt", kOutside},
    {"what?.txt", kOutside},
    {"pipe|name.txt", kOutside},
    {"star*.txt", kOutside},
    {"quote\".txt", kOutside},
    {"tab\tname.txt", kOutside},
};

} // namespace

TEST(FileNames, ADestinationIsSafeOnlyWhenWindowsOpensTheFileItSpells) {
    for (const NameCase& c : kNames) {
        EXPECT_EQ(IsSafeDestinationName(c.name), c.verdict == kAccepted) << '"' << c.name << '"';
    }
}

// The packed-file names share the rules of a name's parts: a device or an
// alias is refused there too, while the records of the install folder and the
// path rules are the destination's own concern.
TEST(FileNames, MayNameAnotherFileKeepsTheRulesOfEveryPart) {
    for (const NameCase& c : kNames) {
        EXPECT_EQ(MayNameAnotherFile(c.name), c.verdict == kAlias) << '"' << c.name << '"';
    }
}
