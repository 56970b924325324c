// The parsed index that file reads go through must find what a search of the
// text finds, on the texts where the rules are subtle.
#include "platform/host/profile_text.h"

#include <gtest/gtest.h>

#include <string>

// Every section name is paired with every key on every text, and ProfileFindValue's answer is the
// reference. The texts hold: sections that differ only in case; an empty header; keys before any
// header; padded names and values; a line with no '='; a UTF-8 byte order mark; an unclosed "[B"
// header; a line starting with ';'; and an empty text.
TEST(ProfileIndex, FindsWhatTheTextSearchFinds) {
    const char* texts[] = {
        "[Core]\r\nNumFiles=2\r\nFile1Flag=4\r\n[core]\r\nNumFiles=9\r\nExtra=1\r\n",
        "Before=1\r\n[]\r\nBefore=2\r\n[ Spaced ] tail\r\n Key \t= \"quoted\" "
        "\r\nbare\r\nbare=x\r\n",
        "\xEF\xBB\xBF[A]\nk=v\n[B\nk2='q'\n;k=c\n[C]\nK=1\nk=2",
        "[A]\r\n=empty name\r\nx=\r\n[a]\r\ny=not reached\r\n",
        "",
    };
    // Names and keys that appear in no text, such as "Nope" and "", are included, so the two must
    // also agree on misses.
    const char* names[] = {"", "Core", "core", " Spaced ", "A", "a", "B", "C", "[B", "Nope"};
    const char* keys[] = {"",       "NumFiles", "numfiles", "File1Flag", "Extra",
                          "Before", "Key",      "bare",     "k",         "k2",
                          ";k",     "K",        "x",        "y",         "[B"};
    for (const char* text : texts) {
        ProfileIndex index(text);
        for (const char* section : names) {
            for (const char* key : keys) {
                // Both results start as "unset". If one search writes its result and the other
                // leaves it untouched on a hit, the two strings differ and the check fails.
                std::string fromText = "unset", fromIndex = "unset";
                bool foundText = ProfileFindValue(text, section, key, &fromText);
                bool foundIndex = index.Find(section, key, &fromIndex);
                // The message names the text, section and key, so a failure shows which
                // combination disagreed.
                EXPECT_EQ(foundIndex, foundText) << text << " [" << section << "] " << key;
                // Values are compared only on a hit. On a miss, nothing is required of what either
                // search left in its result.
                if (foundText) {
                    EXPECT_EQ(fromIndex, fromText) << text << " [" << section << "] " << key;
                }
            }
        }
    }
}
