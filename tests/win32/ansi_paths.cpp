// The decision every folder from the system or the user goes through
// (platform/win32/ansi_path.h), with a stand-in for the system's short names:
// a volume with 8.3 names off, which Wine cannot show, is one that has none.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/platform.h"
#include "platform/win32/ansi_path.h"

namespace {

// The short names the stand-in knows: a long path and its short form.
struct ShortName {
    const WCHAR* path;
    const WCHAR* shortPath;
};
const ShortName* g_known = nullptr;
int g_asked = 0;

DWORD WINAPI KnownShortName(const WCHAR* path, WCHAR* shortPath, DWORD size) {
    ++g_asked;
    for (const ShortName* known = g_known; known && known->path; ++known) {
        if (wcscmp(known->path, path) == 0) {
            DWORD length = static_cast<DWORD>(wcslen(known->shortPath));
            if (length >= size) {
                return length + 1;
            }
            wcscpy(shortPath, known->shortPath);
            return length;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

const ShortName kGreekTemp[] = {{L"C:\\Temp\\\x03A9mega \x0394\\", L"C:\\Temp\\_MEG~FDS\\"},
                                {nullptr, nullptr}};
const ShortName kGreekInstall[] = {{L"C:\\Program Files\\Sketra \x03A9", L"C:\\PROGRA~1\\SKETRA~1"},
                                   {nullptr, nullptr}};
// A short form the code page cannot hold either.
const ShortName kLossyShort[] = {{L"C:\\Temp\\\x03A9mega \x0394\\", L"C:\\Temp\\\x03A9MEGA~1\\"},
                                 {nullptr, nullptr}};
const ShortName kNone[] = {{nullptr, nullptr}};

} // namespace

TEST(AnsiPath, AFolderOutsideTheCodePageGoesByItsShortFormOrIsRefused) {
    if (GetACP() == CP_UTF8) {
        GTEST_SKIP() << "a UTF-8 code page holds every folder exactly";
    }
    struct Case {
        const char* what;
        const WCHAR* text;
        const ShortName* known;
        const char* ansi;    // null: refused
        const char* refused; // the name OsRefusedName gives then
    } cases[] = {
        {"a folder the code page holds is taken as it is, asking no short name",
         L"C:\\Temp\\Caf\x00E9\\", kNone, "C:\\Temp\\Caf\xE9\\", nullptr},
        {"a Greek temporary folder: its short form", L"C:\\Temp\\\x03A9mega \x0394\\", kGreekTemp,
         "C:\\Temp\\_MEG~FDS\\", nullptr},
        {"a registered command: the longest path at its start with a short form",
         L"\"C:\\Program Files\\Sketra \x03A9\\Sketra9.exe\" \"%1\"", kGreekInstall,
         "\"C:\\PROGRA~1\\SKETRA~1\\Sketra9.exe\" \"%1\"", nullptr},
        {"a folder below the one with the short form", L"C:\\Program Files\\Sketra \x03A9\\User",
         kGreekInstall, "C:\\PROGRA~1\\SKETRA~1\\User", nullptr},
        // Best fit would give "C:\Temp\Omega D\": another folder, perhaps an
        // existing one.
        {"no short form (8.3 names off): refused, never by best fit",
         L"C:\\Temp\\\x03A9mega \x0394\\", kNone, nullptr, "C:\\Temp\\?mega ?\\"},
        {"a short form the code page cannot hold either: refused", L"C:\\Temp\\\x03A9mega \x0394\\",
         kLossyShort, nullptr, "C:\\Temp\\?mega ?\\"},
        {"a character after the shortened path: refused",
         L"\"C:\\Program Files\\Sketra \x03A9\\Sketra\x03A9.exe\"", kGreekInstall, nullptr,
         "\"C:\\Program Files\\Sketra ?\\Sketra?.exe\""},
    };
    for (const Case& c : cases) {
        g_known = c.known;
        g_asked = 0;
        char ansi[300] = "unchanged";
        SetLastError(0);
        bool converted = AnsiPathText(c.text, ansi, sizeof ansi, KnownShortName);
        EXPECT_EQ(converted, c.ansi != nullptr) << c.what;
        if (c.ansi) {
            EXPECT_STREQ(ansi, c.ansi) << c.what;
            if (c.known == kNone) {
                EXPECT_EQ(g_asked, 0) << c.what;
            }
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION)) << c.what;
            EXPECT_EQ(OsLastError(), kOsErrorNoAnsiName) << c.what;
            char refused[300];
            OsRefusedName(refused, sizeof refused);
            EXPECT_STREQ(refused, c.refused) << c.what;
        }
    }
    g_known = nullptr;
}

TEST(AnsiPath, ABufferTooSmallIsToldTheSizeItTakes) {
    if (GetACP() == CP_UTF8) {
        GTEST_SKIP() << "a UTF-8 code page holds the Greek folder exactly";
    }
    g_known = kGreekTemp;
    char small[8];
    uint32_t needed = 0;
    EXPECT_FALSE(AnsiPathText(L"C:\\Temp\\\x03A9mega \x0394\\", small, sizeof small, KnownShortName,
                              &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, sizeof "C:\\Temp\\_MEG~FDS\\");
    g_known = nullptr;
}

// A name of the file list is bytes of code page 1252; under a UTF-8 code page
// (wine with LC_ALL=hi_IN.UTF-8) "\xe9" alone is no text.
TEST(AnsiPath, ANameIsTextInTheCodePageOrNot) {
    bool utf8 = GetACP() == CP_UTF8;
    EXPECT_TRUE(OsNameFitsCodePage("Readme.txt"));
    EXPECT_EQ(OsNameFitsCodePage("Caf\xe9.txt"), !utf8);
    EXPECT_EQ(OsNameFitsCodePage("Caf\xc3\xa9.txt"), true);
    // What the profile functions make of "Caf\xe9.txt" under UTF-8.
    EXPECT_EQ(OsNameFitsCodePage("Caf\xef\xbf\xbd.txt"), !utf8);
}
