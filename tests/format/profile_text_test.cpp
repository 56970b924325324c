// The profile (INI) rules of the host backend, as measured on the system's own
// functions (tests/wine/profile_diff.sh runs the same kind of table under Wine),
// and the host's profile files: crash-safe replacement, locks, errors.
#include "format/profile_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/test_prefix.h"

namespace {

const char kMissing[] = "<missing>";

// The key's value as a string read with a roomy buffer; kMissing for the default.
std::string Read(const std::string& text, const char* section, const char* key) {
    char buffer[256];
    ProfileReadString(text, section, key, kMissing, buffer, sizeof buffer);
    return buffer;
}

// The text after a write; the text itself when the write changes nothing.
std::string Written(const std::string& text, const char* section, const char* key,
                    const char* value) {
    std::string result = "<unchanged>";
    return ProfileWriteText(text, section, key, value, &result) ? result : text;
}

} // namespace

TEST(ProfileText, FindsValuesTheWayTheSystemDoes) {
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"[Main]\r\nKey=Value\r\n", "Main", "Key", "Value"},
        {"[MAIN]\r\nKEY=Value\r\n", "main", "key", "Value"},
        {"[Main]\r\nKey=Value\r\n", " Main ", "\tKey ", "Value"}, // names asked for are trimmed
        {"[\xC4nderung]\r\nKey=Value\r\n", "\xE4nderung", "Key", kMissing}, // only A-Z fold
        {"[Main]\nA=1\nKey=Value\n", "Main", "Key", "Value"},
        {"[Main]\rA=1\rKey=Value\r", "Main", "Key", "Value"},
        {"[Main]\n\r\r\nKey=Value\n\r", "Main", "Key", "Value"},
        {"[Main]\r\nKey=Value", "Main", "Key", "Value"},
        // A UTF-8 byte order mark is three ANSI bytes of the first line to
        // Windows: a header there is none, a key there has another name.
        {"\xEF\xBB\xBF[Main]\r\nKey=Value\r\n", "Main", "Key", kMissing},
        {"\xEF\xBB\xBFKey=Top\r\n[Main]\r\n", "", "Key", kMissing},
        {"\xEF\xBB\xBF\r\n[Main]\r\nKey=\xC3\xA9\r\n", "Main", "Key", "\xC3\xA9"},
        // Ctrl-Z, the old end-of-file mark, is a blank.
        {"[Template]\r\nFile30Dest=x.tpl\x1A", "Template", "File30Dest", "x.tpl"},
        {"\x1A[Main]\x1A\r\n\x1AKey\x1A=\x1AValue\x1A\r\n", "Main", "Key", "Value"},
        {"[Main]\r\nKey=a\x1A"
         "b\r\n",
         "Main", "Key",
         "a\x1A"
         "b"},
        {"  [ Main ]  ; note\r\n \t Key \v=\f Value \t\r\n", "Main", "Key", "Value"},
        {"[Ma]in]\r\nKey=Value\r\n", "Ma]in", "Key", "Value"},
        {"[Ma]in]\r\nKey=Value\r\n", "Ma", "Key", kMissing},
        {"[Main]Key=Value\r\n", "Main", "Key", kMissing},
        // A line with '[' but no ']' is a key line of the section above.
        {"[Main]\r\n[Other\r\nKey=Value\r\n", "Main", "Key", "Value"},
        {"[Main\r\nKey=Value\r\n", "Main", "Key", kMissing},
        // Lines before the first header form the section with the empty name,
        // which also comes before any "[]".
        {"Key=Top\r\n[Main]\r\nKey=Value\r\n", "", "Key", "Top"},
        {"[]\r\nKey=Value\r\n", "", "Key", kMissing},
        // The first section and the first key of a name win.
        {"[Main]\r\nA=1\r\n[main]\r\nKey=Second\r\n", "Main", "Key", kMissing},
        {"[Main]\r\nKey=First\r\n[Main]\r\nKey=Second\r\n", "Main", "Key", "First"},
        {"[Main]\r\nKey=First\r\nKEY=Second\r\n", "Main", "Key", "First"},
        {"[Main]\r\n[Next]\r\nKey=Value\r\n", "Main", "Key", kMissing},
        // One pair of matching quotes goes; anything else stays.
        {"[Main]\r\nKey=  \"quoted value\"  \r\n", "Main", "Key", "quoted value"},
        {"[Main]\r\nKey='quoted'\r\n", "Main", "Key", "quoted"},
        {"[Main]\r\nKey=\"mixed'\r\n", "Main", "Key", "\"mixed'"},
        {"[Main]\r\nKey=\"\r\n", "Main", "Key", "\""},
        {"[Main]\r\nKey=\"\"\r\n", "Main", "Key", ""},
        {"[Main]\r\nKey=a\"b\"\r\n", "Main", "Key", "a\"b\""},
        // ';' starts no comment: such a line is a key of its own.
        {"[Main]\r\nKey=a ; b=c\r\n", "Main", "Key", "a ; b=c"},
        {"[Main]\r\n;Key=Comment\r\nKey=Value\r\n", "Main", "Key", "Value"},
        {"[Main]\r\n;Key=Comment\r\n", "Main", ";Key", "Comment"},
        {"[Main]\r\nKey=\r\n", "Main", "Key", ""},
        {"[Main]\r\nKey=\xA0Value\x01\r\n", "Main", "Key", "\xA0Value\x01"}, // no blanks
        // A line without '=' names a key without a value: it reads as missing,
        // and hides a later line of the same key.
        {"[Main]\r\nKey\r\nKey=Value\r\n", "Main", "Key", kMissing},
        {"", "Main", "Key", kMissing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.text, c.section, c.key), c.expected)
            << "text: " << c.text << "\nsection: " << c.section << ", key: " << c.key;
        // The reader over a buffer, which the updater uses on its resources,
        // follows the same rules.
        char value[64] = "#";
        bool found =
            ProfileFindValueIn(c.text, strlen(c.text), c.section, c.key, value, sizeof value);
        EXPECT_EQ(found ? std::string(value) : kMissing, c.expected)
            << "text: " << c.text << "\nsection: " << c.section << ", key: " << c.key;
    }
}

TEST(ProfileText, TheBufferReaderRefusesWhatItCannotHoldOrRead) {
    const std::string text = "[Main]\r\nKey=12345\r\n";
    char value[6] = "#####";
    EXPECT_FALSE(ProfileFindValueIn(text.data(), text.size(), "Main", "Key", value, 5));
    EXPECT_STREQ(value, ""); // cut short, it says nothing rather than part
    EXPECT_TRUE(ProfileFindValueIn(text.data(), text.size(), "Main", "Key", value, 6));
    EXPECT_STREQ(value, "12345");
    // Only as much of the text as the size says is read.
    EXPECT_FALSE(ProfileFindValueIn(text.data(), 8, "Main", "Key", value, 6));
    // A UTF-16LE text is not one it reads.
    const char utf16[] = "\xFF\xFE[\0M\0]\0\r\0\n\0K\0=\0"
                         "1\0";
    EXPECT_FALSE(ProfileFindValueIn(utf16, sizeof utf16 - 1, "M", "K", value, 6));
    EXPECT_EQ(ProfileParseInt("0x1F", 4), 31);
}

TEST(ProfileText, ParsesIntegersTheWayTheSystemDoes) {
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"42", 42},
        {"-3", -3},
        {"+4", 4},
        {" \x01 12", 12},
        {"12abc", 12},
        {"3.5", 3},
        {"1 2", 1},
        {"abc", 0},
        {"- 3", 0},
        {"--3", 0},
        {"-", 0},
        {"007", 7},
        {"08", 8},
        {"0x10", 16},
        {"0xFFFFFFFF", -1},
        {"-0x10", -16},
        {"0X1f", 0},
        {"0o17", 15},
        {"0b101", 5},
        {"0b2", 0},
        {"2147483648", -2147483647 - 1},
        {"4294967295", -1},
        {"4294967296", 0},
        {"99999999999", 1215752191},
        // Only the first 29 characters count.
        {"0000000000000000000000000000012", 0},
        {"000000000000000000000000000012", 1},
        {"00000000000000000000000000012", 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileParseInt(c.value), c.expected) << "value: " << c.value;
    }
}

TEST(ProfileText, IntegersFallBackToTheDefaultOnlyWithoutAValue) {
    const std::string text = "[Counts]\r\nMissing\r\nEmpty=\r\nQuotedEmpty=\"\"\r\n"
                             "Word=many\r\nNegative='-3'\r\nDone=7\r\n";
    EXPECT_EQ(ProfileReadInt(text, "counts", "DONE", 77), 7);
    EXPECT_EQ(ProfileReadInt(text, "Counts", "Negative", 77), -3);
    EXPECT_EQ(ProfileReadInt(text, "Counts", "Word", 77), 0);
    EXPECT_EQ(ProfileReadInt(text, "Counts", "Empty", 77), 77);
    EXPECT_EQ(ProfileReadInt(text, "Counts", "QuotedEmpty", 77), 77);
    EXPECT_EQ(ProfileReadInt(text, "Counts", "Missing", 77), 77);
    EXPECT_EQ(ProfileReadInt(text, "Counts", "Absent", -5), -5);
    EXPECT_EQ(ProfileReadInt(text, "Other", "Done", 77), 77);
}

TEST(ProfileText, StringsAreTruncatedAndDefaultsTrimmed) {
    const std::string text = "[Main]\r\nKey=Value\r\nQuoted=\"quoted\"\r\n";
    struct Case {
        const char* key;
        const char* defaultValue;
        uint32_t size;
        const char* expected; // what the buffer holds; null: untouched
        uint32_t returned;
    } cases[] = {
        {"Key", "dflt", 64, "Value", 5},
        {"Key", "dflt", 6, "Value", 5},
        {"Key", "dflt", 5, "Valu", 4},
        {"Key", "dflt", 2, "V", 1},
        {"Key", "dflt", 1, "", 0},
        {"Key", "dflt", 0, nullptr, 0},
        {"Quoted", "dflt", 4, "quo", 3},
        {"Nope", "default", 4, "def", 3},
        {"Nope", nullptr, 64, "", 0},
        // Trailing spaces of the default go, but never its first character;
        // tabs stay.
        {"Nope", " dflt  ", 64, " dflt", 5},
        {"Nope", "   ", 64, " ", 1},
        {"Nope", "dflt\t", 64, "dflt\t", 5},
    };
    for (const Case& c : cases) {
        char buffer[80];
        memset(buffer, '#', sizeof buffer);
        uint32_t returned = ProfileReadString(text, "Main", c.key, c.defaultValue, buffer, c.size);
        SCOPED_TRACE(std::string(c.key) + " size " + std::to_string(c.size));
        EXPECT_EQ(returned, c.returned);
        if (c.expected) {
            EXPECT_STREQ(buffer, c.expected);
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }
}

TEST(ProfileText, WriteChangesOnlyTheLineItWrites) {
    struct Case {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"replace keeps every other byte",
         "; head\n\n[A]\n  x = 1 \n[Status]\nCurStat=1\nOther = 9\n\n", "Status", "CurStat", "3",
         "; head\n\n[A]\n  x = 1 \n[Status]\nCurStat=3\r\nOther = 9\n\n"},
        {"replace keeps the key's spelling", "[status]\r\n  curstat = \"1\" \r\n", "Status",
         "CurStat", "3", "[status]\r\ncurstat=3\r\n"},
        {"replace a key without a value", "[S]\r\nCurStat\r\nCurStat=2\r\n", "S", "CurStat", "3",
         "[S]\r\nCurStat=3\r\nCurStat=2\r\n"},
        {"replace in the first section of the name", "[S]\r\nK=1\r\n[S]\r\nK=2\r\n", "S", "K", "3",
         "[S]\r\nK=3\r\n[S]\r\nK=2\r\n"},
        {"replace the last line without a line break", "[S]\r\nK=1", "S", "K", "3",
         "[S]\r\nK=3\r\n"},
        {"add after the last non-blank line, before closing blanks",
         "[Status]\r\nOther=9\r\n; about B\r\n\r\n\r\n[B]\r\ny=2\r\n", "Status", "CurStat", "3",
         "[Status]\r\nOther=9\r\n; about B\r\nCurStat=3\r\n\r\n\r\n[B]\r\ny=2\r\n"},
        {"add to the first section of the name", "[S]\r\nA=1\r\n[S]\r\nK=2\r\n", "s", "K", "3",
         "[S]\r\nA=1\r\nK=3\r\n[S]\r\nK=2\r\n"},
        {"add to an empty section", "[Status]  ; note\n\n[B]\n", "Status", "CurStat", "3",
         "[Status]  ; note\nCurStat=3\r\n\n[B]\n"},
        {"add after a last line without a line break", "[Status]\r\nOther=9", "Status", "CurStat",
         "3", "[Status]\r\nOther=9\r\nCurStat=3\r\n"},
        {"add after a header without a line break", "[Status]", "Status", "CurStat", "3",
         "[Status]\r\nCurStat=3\r\n"},
        {"add before blanks without a line break", "[Status]\r\nOther=9\r\n  ", "Status", "CurStat",
         "3", "[Status]\r\nOther=9\r\nCurStat=3\r\n  "},
        {"add to the lines before the first header", "x=1\r\n[A]\r\n", "", "K", "3",
         "x=1\r\nK=3\r\n[A]\r\n"},
        {"a byte order mark hides a header on its line", "\xEF\xBB\xBF[A]\r\nx=1\r\n", "A", "K",
         "3", "\xEF\xBB\xBF[A]\r\nx=1\r\n[A]\r\nK=3\r\n"},
        {"replace a value that ends in Ctrl-Z", "[S]\r\nK=1\x1A\r\n", "S", "K", "3",
         "[S]\r\nK=3\r\n"},
        {"add a section at the end", "[A]\r\nx=1\r\n\r\n", "Status", "CurStat", "3",
         "[A]\r\nx=1\r\n\r\n[Status]\r\nCurStat=3\r\n"},
        {"add a section after a last line without a line break", "[A]\nx=1", "Status", "CurStat",
         "3", "[A]\nx=1\r\n[Status]\r\nCurStat=3\r\n"},
        {"add a section to an empty text", "", "Status", "CurStat", "3",
         "[Status]\r\nCurStat=3\r\n"},
        {"add a section to a byte order mark alone", "\xEF\xBB\xBF", "S", "K", "3",
         "\xEF\xBB\xBF\r\n[S]\r\nK=3\r\n"},
        {"leading blanks of names and value are not written", "[A]\r\n", " S ", "\tK ", "  a b ",
         "[A]\r\n[S ]\r\nK =a b \r\n"},
        {"an empty value", "[S]\r\nK=1\r\n", "S", "K", "", "[S]\r\nK=\r\n"},
        {"the same value with other quotes is written", "[S]\r\nK=\"3\"\r\n", "S", "K", "3",
         "[S]\r\nK=3\r\n"},
        {"the same value in other letter case is written", "[S]\r\nK=yes\r\n", "S", "K", "YES",
         "[S]\r\nK=YES\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written(c.before, c.section, c.key, c.value), c.after) << c.name;
    }
}

namespace {

// A UTF-16LE file, with its mark, of ASCII text.
std::string Utf16(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

} // namespace

// A file that starts with FF FE is Unicode to the system: read through the
// ANSI code page, and written back as Unicode.
TEST(ProfileText, ReadsAndWritesUtf16LeFiles) {
    const std::string fileList = Utf16("[General]\r\nTotalFiles=30\r\n[Template]\r\n"
                                       "File30Flag=4\r\nFile30Dest=x.tpl\r\n");
    EXPECT_EQ(ProfileReadInt(fileList, "General", "TotalFiles", -1), 30);
    EXPECT_EQ(Read(fileList, "Template", "File30Dest"), "x.tpl");
    // e-acute, the euro sign (0x80 in the code page), a CJK character and a
    // surrogate pair (not in the code page: one '?' for each 16-bit unit).
    std::string odd = Utf16("[M]\r\nK=");
    odd += std::string("\xE9\x00\xAC\x20\x2D\x4E\x3D\xD8\x00\xDE!\x00", 12);
    EXPECT_EQ(Read(odd, "M", "K"), "\xE9\x80\x3F\x3F\x3F!");

    EXPECT_EQ(Written(Utf16("[Status]\r\nCurStat=1\r\n"), "Status", "CurStat", "3"),
              Utf16("[Status]\r\nCurStat=3\r\n"));
    EXPECT_EQ(Written("\xFF\xFE", "Status", "CurStat", "\x80"),
              std::string("\xFF\xFE") + Utf16("[Status]\r\nCurStat=").substr(2) +
                  std::string("\xAC\x20\r\0\n\0", 6));
    std::string unchanged = "untouched";
    EXPECT_FALSE(ProfileWriteText(Utf16("[S]\r\nK=3\r\n"), "S", "K", "3", &unchanged));
}

TEST(ProfileText, ListsTheSectionsAndKeysAsTheReadsMeetThem) {
    const std::string text = "Top=1\r\n  [ Core ] ; note\r\nFile1Flag=4\r\n NoValue \r\n"
                             "[Odd\r\n File2Dest = a \r\n[CORE]\r\nFile9Flag=1\r\n"
                             "[]\r\nLost=1\r\n[Tools]\r\n";
    struct Expected {
        const char* name;
        std::vector<std::string> keys;
        bool searched;
    } expected[] = {
        {"", {"Top"}, true},
        {"Core", {"File1Flag", "File2Dest"}, true}, // "[Odd" has no ']': a key line
        {"CORE", {"File9Flag"}, false},             // a later section of a name seen
        {"", {"Lost"}, false},                      // "[]" comes after the lines before any header
        {"Tools", {}, true},
    };
    for (const std::string& bytes : {text, Utf16(text)}) {
        std::vector<ProfileSection> sections = ProfileSections(bytes);
        ASSERT_EQ(sections.size(), sizeof expected / sizeof expected[0]);
        ProfileIndex index(bytes);
        for (size_t i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i].name, expected[i].name) << i;
            EXPECT_EQ(sections[i].keys, expected[i].keys) << i;
            EXPECT_EQ(sections[i].searched, expected[i].searched) << i;
            // A key listed in a searched section is one a read finds, and only then.
            for (const std::string& key : sections[i].keys) {
                std::string value;
                EXPECT_EQ(index.Find(sections[i].name.c_str(), key.c_str(), &value),
                          sections[i].searched)
                    << sections[i].name << "/" << key;
            }
        }
    }
}

TEST(ProfileText, WritingTheValueAlreadyThereChangesNothing) {
    std::string result = "untouched";
    EXPECT_FALSE(ProfileWriteText("[S]\n K = 3 \n", "s", "k", "3", &result));
    EXPECT_FALSE(ProfileWriteText("[S]\nK=3\n", "S", "K", "  3", &result));
    EXPECT_EQ(result, "untouched");
    EXPECT_TRUE(ProfileWriteText("[S]\nK=3\n", "S", "K", "3 ", &result));
    EXPECT_EQ(result, "[S]\nK=3 \r\n");
}

// ---- Profile files on the host ------------------------------------------------

TEST(ProfileFiles, WriteCreatesAndUpdatesTheFileReadsFollow) {
    TestPrefix prefix;
    prefix.Write("drive_c/Sketra/readme.txt", "");
    const char* path = "C:\\SKETRA\\Sketra.ini";
    EXPECT_EQ(OsProfileInt("Status", "CurStat", -1, path), -1);

    ASSERT_TRUE(OsProfileWriteString("Status", "CurStat", "3", path));
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Sketra.ini"), "[Status]\r\nCurStat=3\r\n");
    ASSERT_TRUE(OsProfileWriteString("Status", "Count", "-2", "c:\\sketra\\SKETRA.INI"));
    ASSERT_TRUE(OsProfileWriteString("status", "curstat", "4", path));
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Sketra.ini"), "[Status]\r\nCurStat=4\r\nCount=-2\r\n");

    EXPECT_EQ(OsProfileInt("STATUS", "count", 0, path), -2);
    char buffer[8];
    EXPECT_EQ(OsProfileString("Status", "CurStat", "", buffer, sizeof buffer, path), 1u);
    EXPECT_STREQ(buffer, "4");
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(prefix.Host("drive_c/Sketra"))) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

TEST(ProfileFiles, WriteReplacesTheFileWholeByRenaming) {
    TestPrefix prefix;
    const std::string before = "; settings\n[Status]\nCurStat=1\n";
    prefix.Write("drive_c/app.ini", before);
    // A second name for the old file: a write in place would change it too.
    std::filesystem::create_hard_link(prefix.Host("drive_c/app.ini"),
                                      prefix.Host("drive_c/old.ini"));
    ASSERT_TRUE(OsProfileWriteString("Status", "CurStat", "3", "C:\\app.ini"));
    EXPECT_EQ(prefix.Read("drive_c/app.ini"), "; settings\n[Status]\nCurStat=3\r\n");
    EXPECT_EQ(prefix.Read("drive_c/old.ini"), before);
}

TEST(ProfileFiles, WriteFailsWithTheWindowsReasonAndLeavesTheFile) {
    TestPrefix prefix;
    EXPECT_FALSE(OsProfileWriteString("S", "K", "1", "C:\\No Folder\\app.ini"));
    EXPECT_EQ(OsLastError(), kOsErrorPathNotFound);

    prefix.Write("drive_c/ro.ini", "[S]\r\nK=0\r\n");
    ASSERT_TRUE(OsSetReadOnly("C:\\ro.ini"));
    EXPECT_FALSE(OsProfileWriteString("S", "K", "1", "C:\\ro.ini"));
    EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);
    EXPECT_EQ(prefix.Read("drive_c/ro.ini"), "[S]\r\nK=0\r\n");
    EXPECT_EQ(OsProfileInt("S", "K", 9, "C:\\ro.ini"), 0); // still readable

    prefix.Write("drive_c/folder.ini/x", "");
    EXPECT_FALSE(OsProfileWriteString("S", "K", "1", "C:\\folder.ini"));
    EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);
}

TEST(ProfileFiles, AFileHeldOpenCanBeNeitherReadNorWritten) {
    TestPrefix prefix;
    prefix.Write("drive_c/held.ini", "[S]\r\nK=1\r\n");
    OsFile held = OsFileOpenRead("C:\\held.ini");
    ASSERT_NE(held, kOsNoFile);
    EXPECT_EQ(OsProfileInt("S", "K", 7, "C:\\held.ini"), 7);
    EXPECT_FALSE(OsProfileWriteString("S", "K", "2", "C:\\held.ini"));
    EXPECT_EQ(OsLastError(), kOsErrorSharingViolation);
    OsFileClose(held);
    EXPECT_TRUE(OsProfileWriteString("S", "K", "2", "C:\\held.ini"));
    EXPECT_EQ(OsProfileInt("S", "K", 7, "C:\\held.ini"), 2);
}

TEST(ProfileFiles, ConcurrentWritersLoseNoUpdateAndReadersSeeWholeFiles) {
    TestPrefix prefix;
    const char* path = "C:\\shared.ini";
    ASSERT_TRUE(OsProfileWriteString("S", "A", "0", path));
    ASSERT_TRUE(OsProfileWriteString("S", "B", "0", path));
    const int kWrites = 150;
    bool writesOk[2] = {true, true};
    auto writer = [&](int index, const char* key) {
        for (int i = 1; i <= kWrites; ++i) {
            writesOk[index] &= OsProfileWriteString("S", key, std::to_string(i).c_str(), path);
        }
    };
    std::thread a(writer, 0, "A");
    std::thread b(writer, 1, "B");
    // Every read sees a whole file, never a missing or half-written key.
    int lastSeen = 0;
    bool readsOk = true;
    for (int i = 0; i < 1000 && lastSeen < kWrites; ++i) {
        int seen = OsProfileInt("S", "A", -1, path);
        readsOk &= seen >= lastSeen;
        lastSeen = seen > lastSeen ? seen : lastSeen;
    }
    a.join();
    b.join();
    EXPECT_TRUE(writesOk[0]);
    EXPECT_TRUE(writesOk[1]);
    EXPECT_TRUE(readsOk);
    EXPECT_EQ(prefix.Read("drive_c/shared.ini"), "[S]\r\nA=150\r\nB=150\r\n");
}
