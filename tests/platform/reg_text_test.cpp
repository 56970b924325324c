/*
 * Checks ParseRegText against registry export text. The first test reads a REGEDIT4 export with
 * comments, escaped strings, a dword and a hex value continued over two lines, mixing CR LF and LF
 * line endings. The second expects three things: a later header that differs only in case to merge
 * into the earlier key, "=-" and "[-...]" to remove a value and a key, and an unclosed header to
 * yield no key. Find and Text are local helpers for looking up a parsed value and for writing the
 * expected string data.
 */
#include "platform/host/reg_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Matches path and name exactly, including case. The first matching value is returned, or nullptr
// when there is none.
const RegTextValue* Find(const std::vector<RegTextKey>& keys, const std::string& key,
                         const std::string& name) {
    for (const RegTextKey& k : keys) {
        if (k.path == key) {
            for (const RegTextValue& v : k.values) {
                if (v.name == name) {
                    return &v;
                }
            }
        }
    }
    return nullptr;
}

// The expected data of a string value ends in one NUL byte. For example, Text("3") is the two
// bytes '3' and 0.
std::string Text(const char* s) {
    return std::string(s) + std::string(1, '\0');
}

} // namespace

TEST(RegText, ReadsRealExportsWithEscapesCommentsAndBothLineEndings) {
    const char* text = "REGEDIT4\r\n"
                       "; a comment\r\n"
                       "\r\n"
                       "[HKEY_CLASSES_ROOT\\Applications\\sketra9.exe\\shell\\open\\command]\r\n"
                       "@=\"\\\"C:\\\\Program Files\\\\Sketra\\\\Sketra9.exe\\\" \\\"%1\\\"\"\r\n"
                       "\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Template]\n"
                       "\"Tpl_Dir\" = \"C:\\\\Templates\\\\\"\n"
                       "\"Odd\"=\"a\\\\b\\nc\"\n"
                       "\"Count\"=dword:0000002a\n"
                       "\"Blob\"=hex:01,02,\\\n"
                       "  ff\n";
    std::vector<RegTextKey> keys = ParseRegText(text);
    // Two keys are expected, the command key and the Template key. The comment and blank lines
    // produce none.
    ASSERT_EQ(keys.size(), 2u);
    const RegTextValue* command =
        Find(keys, "HKEY_CLASSES_ROOT\\Applications\\sketra9.exe\\shell\\open\\command", "");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->data, Text("\"C:\\Program Files\\Sketra\\Sketra9.exe\" \"%1\""));

    const std::string tpl = "HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Template";
    ASSERT_NE(Find(keys, tpl, "Tpl_Dir"), nullptr);
    EXPECT_EQ(Find(keys, tpl, "Tpl_Dir")->data, Text("C:\\Templates\\"));
    // Only \\ and \" are escapes; any other backslash stands for itself.
    EXPECT_EQ(Find(keys, tpl, "Odd")->data, Text("a\\b\\nc"));
    // dword:0000002a is expected as four little-endian bytes (2a 00 00 00), with no NUL after
    // them.
    EXPECT_EQ(Find(keys, tpl, "Count")->data, std::string("\x2a\0\0\0", 4));
    // The trailing backslash continues the hex list onto the next line, giving 01 02 ff. Hex data
    // is expected with no NUL.
    EXPECT_EQ(Find(keys, tpl, "Blob")->data, std::string("\x01\x02\xff"));
}

TEST(RegText, LaterTextMergesReplacesAndRemoves) {
    const char* text = "REGEDIT4\n"
                       "[HKEY_CURRENT_USER\\A]\n"
                       "\"x\"=\"1\"\n"
                       "\"y\"=\"2\"\n"
                       "[HKEY_CURRENT_USER\\A\\Sub]\n"
                       "@=\"s\"\n"
                       "[hkey_current_user\\a]\n"
                       "\"X\"=\"3\"\n"
                       "\"y\"=-\n"
                       "[-HKEY_CURRENT_USER\\A\\Sub]\n"
                       "[HKEY_CURRENT_USER\\AB]\n"
                       "\"z\"=\"kept\"\n"
                       "[HKEY_CURRENT_USER\\Broken\n"
                       "\"lost\"=\"value under no key\"\n"
                       "garbage line\n";
    std::vector<RegTextKey> keys = ParseRegText(text);
    // The lower-case [hkey_current_user\a] header is expected to join the A key. [-...Sub] removes
    // Sub, AB stays apart from A, and the unclosed Broken header adds nothing.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].path, "HKEY_CURRENT_USER\\A");
    ASSERT_EQ(keys[0].values.size(), 1u);
    // The later "X" replaces "x" and keeps its own spelling, and "y"=- removes y. That leaves A
    // with one value.
    EXPECT_EQ(keys[0].values[0].name, "X");
    EXPECT_EQ(keys[0].values[0].data, Text("3"));
    EXPECT_EQ(keys[1].path, "HKEY_CURRENT_USER\\AB");
}
