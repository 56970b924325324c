#include "install/command_folder.h"

#include <gtest/gtest.h>

#include <string>

TEST(CommandFolder, CutsAfterTheLastSeparator) {
    struct Case {
        const char* command;
        const char* folder;
    } cases[] = {
        // quoted full path with a blank in the folder and a quoted argument
        {"\"C:\\Program Files\\Sketra 9\\Sketra9.exe\" \"%1\"", "C:\\Program Files\\Sketra 9\\"},
        {"C:\\Sketra\\Sketra9.exe %1", "C:\\Sketra\\"},
        {"C:\\Sketra\\", "C:\\Sketra\\"},
        {"\"C:\\Sketra9.exe\"", "C:\\"},
        // a backslash inside the arguments wins: the text is cut there
        {"\"C:\\A\\Sketra9.exe\" \"D:\\docs\\%1\"", "C:\\A\\Sketra9.exe\" \"D:\\docs\\"},
        // "/" separates in the executable's path, and the folder holds "\" alone...
        {"\"C:\\Program Files/Sketra 9/Sketra9.exe\" \"%1\"", "C:\\Program Files\\Sketra 9\\"},
        {"C:/Sketra/Sketra9.exe", "C:\\Sketra\\"},
        {"C:\\Program Files/Sketra 9/Sketra9.exe %1", "C:\\Program Files\\Sketra 9\\"},
        // ...but starts a switch in the arguments, quoted or not
        {"\"C:\\A\\Sketra9.exe\" /dde \"%1\"", "C:\\A\\"},
        {"C:\\A\\Sketra9.exe /dde", "C:\\A\\"},
        {"C:/A/Sketra9.exe -p \"%1\"", "C:\\A\\"},
    };
    for (const Case& c : cases) {
        char folder[1024];
        ASSERT_TRUE(CommandFolder(c.command, folder, sizeof folder)) << c.command;
        EXPECT_STREQ(folder, c.folder) << c.command;
    }
}

TEST(CommandFolder, NoBackslashOrNoRoomGivesNoFolder) {
    char folder[16] = "stale";
    EXPECT_FALSE(CommandFolder("Sketra9.exe %1", folder, sizeof folder));
    EXPECT_STREQ(folder, "");
    EXPECT_FALSE(CommandFolder("\"", folder, sizeof folder));
    EXPECT_FALSE(CommandFolder("", folder, sizeof folder));
    EXPECT_FALSE(CommandFolder("C:\\a long folder name\\x.exe", folder, sizeof folder));
    EXPECT_TRUE(CommandFolder("C:\\12345678901\\x", folder, sizeof folder)); // 15 + terminator
}
