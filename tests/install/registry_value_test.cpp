/*
 * Checks ReadRegistryValue against keys written into the test prefix as a REGEDIT4 export,
 * registry.reg. Key and value names match in any letter case, the empty name reads a key's default
 * value, and a wrong hive, key or value name fails. A value is read only if its bytes and a
 * terminator fit the buffer.
 */
#include "install/registry_value.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_prefix.h"

TEST(ReadRegistryValue, ReadsDefaultAndNamedValues) {
    TestPrefix prefix;
    // Export strings escape quotes and backslashes, and the read must return them unescaped, as
    // the expectation below shows.
    prefix.Write("registry.reg", "REGEDIT4\r\n\r\n"
                                 "[HKEY_CLASSES_ROOT\\.skd\\shell\\open\\command]\r\n"
                                 "@=\"\\\"C:\\\\Sketra\\\\Sketra9.exe\\\" \\\"%1\\\"\"\r\n"
                                 "[HKEY_CURRENT_USER\\Software\\Orvane\\Sketra 8\\Template]\r\n"
                                 "\"Tpl_Dir\"=\"C:\\\\Templates\"\r\n");
    char value[1024];
    // ".SKD" is matched against the exported ".skd", and the empty name reads the "@" default
    // value.
    ASSERT_TRUE(
        ReadRegistryValue(kOsClassesRoot, ".SKD\\shell\\open\\command", "", value, sizeof value));
    EXPECT_STREQ(value, "\"C:\\Sketra\\Sketra9.exe\" \"%1\"");
    ASSERT_TRUE(ReadRegistryValue(kOsCurrentUser, "Software\\Orvane\\Sketra 8\\Template", "tpl_dir",
                                  value, sizeof value));
    EXPECT_STREQ(value, "C:\\Templates");
    EXPECT_FALSE(ReadRegistryValue(kOsLocalMachine, "Software\\Orvane\\Sketra 8\\Template",
                                   "Tpl_Dir", value, sizeof value));
    EXPECT_FALSE(ReadRegistryValue(kOsCurrentUser, "Software\\Orvane\\Sketra 8\\Template",
                                   "Missing", value, sizeof value));
}

TEST(ReadRegistryValue, FailsWhenTheValueIsLargerThanTheBuffer) {
    TestPrefix prefix;
    std::string fits(1023, 'a'); // 1023 characters and the terminator: exactly 1024 bytes
    std::string tooLong(1024, 'b');
    prefix.Write("registry.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"Fits\"=\"" + fits +
                                     "\"\n\"Long\"=\"" + tooLong + "\"\n");
    char value[1024];
    uint32_t read = 0;
    ASSERT_TRUE(ReadRegistryValue(kOsLocalMachine, "K", "Fits", value, sizeof value, &read));
    // The count includes the terminator: 1023 characters plus one makes 1024.
    EXPECT_EQ(read, 1024u);
    EXPECT_EQ(std::string(value), fits);
    // 1024 characters need 1025 bytes with the terminator, one more than the buffer holds.
    EXPECT_FALSE(ReadRegistryValue(kOsLocalMachine, "K", "Long", value, sizeof value));
}

TEST(ReadRegistryValue, AnUnterminatedValueThatFillsTheBufferIsRefused) {
    TestPrefix prefix;
    std::string hex;
    // Eight bytes of binary data, with no zero byte to end them.
    for (int i = 0; i < 8; ++i) {
        hex += i ? ",41" : "41";
    }
    prefix.Write("registry.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"Bin\"=hex:" + hex + "\n");
    char small[8];
    // The eight bytes fill the eight-byte buffer and leave no room for a terminator.
    EXPECT_FALSE(ReadRegistryValue(kOsLocalMachine, "K", "Bin", small, sizeof small));
    char large[16];
    // With room to spare, the data comes back as a terminated string.
    ASSERT_TRUE(ReadRegistryValue(kOsLocalMachine, "K", "Bin", large, sizeof large));
    EXPECT_STREQ(large, "AAAAAAAA");
}
