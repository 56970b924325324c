// The layout file: folders as Windows writes them, and the lines refused.
#include "tools/skpack/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/skpack/files.h"

namespace {

// Turns a layout text into one string so a test compares either outcome with one value: each
// mapped folder with its section's name in brackets, in order, or only the error message when
// ParseLayout throws.
std::string Parsed(const std::string& text) {
    std::string result;
    try {
        for (const LayoutFolder& mapped : ParseLayout(text, "layout.txt")) {
            result += "[" + mapped.folder + "=" + kSections[mapped.section].name + "]";
        }
    } catch (const SkpackError& error) {
        // The message replaces whatever was gathered before the throw, so a partial mapping never
        // mixes with an error.
        result = error.what();
    }
    return result;
}

TEST(Layout, ReadsFoldersAsWindowsWritesThem) {
    // Traced: backslashes become slashes, a trailing slash and the spaces or tabs round folder and
    // section are dropped, a lone "." maps to the empty folder, CRLF and LF both end a line, and
    // the last line needs no newline.
    EXPECT_EQ(Parsed("# comment\r\n\r\n  Sketra 9\\Sketra Tools\\ = Tools \r\n. = Core\n"
                     "Templates/ =Template\n\tColor = Color Inks"),
              "[Sketra 9/Sketra Tools=Tools][=Core][Templates=Template][Color=Color Inks]");
}

// Each message names the file and the 1-based line, with comment lines still counted; "core" is
// refused where "Core" is taken, so section names match with case.
TEST(Layout, RefusesLinesItCannotMap) {
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"App = Core\nApp Tools\n", "layout.txt:2: expected FOLDER = SECTION"},
        {"App = core\n", "layout.txt:1: \"core\" is not a section the updater applies"},
        {"App = Backup\n", "layout.txt:1: \"Backup\" is not a section the updater applies"},
        {"# x\n../Other = Core\n", "layout.txt:2: the folder must lie inside the tree"},
        {"/App = Core\n", "layout.txt:1: the folder must lie inside the tree"},
        {"\\App = Core\n", "layout.txt:1: the folder must lie inside the tree"},
        {"C:App = Core\n", "layout.txt:1: the folder must lie inside the tree"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parsed(c.text), c.message) << c.text;
    }
}

} // namespace
