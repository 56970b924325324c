// The plan of an update from trees held in memory (one old tree or several):
// what each file becomes, in which section, under which destination, in which order, and what
// the plan refuses.
#include "tools/skpack/update_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "format/byte_sum.h"

namespace {

typedef std::map<std::string, std::string> Files; // relative name: bytes

Tree InMemory(const std::string& name, const Files& files) {
    Tree tree;
    tree.name = name;
    for (const auto& [relative, bytes] : files) {
        tree.files.push_back(TreeFile{relative, bytes.size()});
    }
    tree.read = [files](const std::string& relative) {
        const std::string& bytes = files.at(relative);
        return Bytes(bytes.begin(), bytes.end());
    };
    return tree;
}

const char kLayout[] = "App = Core\nApp/Sketra Tools = Tools\nTemplates = Template\n";

UpdatePlan Plan(const std::string& layout, const Files& oldFiles, const Files& newFiles) {
    return PlanUpdate(ParseLayout(layout, "layout.txt"), InMemory("old", oldFiles),
                      InMemory("new", newFiles));
}

// The message of the plan's refusal, or "" when it plans.
std::string Refusal(const Files& oldFiles, const Files& newFiles) {
    try {
        Plan(kLayout, oldFiles, newFiles);
        return "";
    } catch (const SkpackError& error) {
        return error.what();
    }
}

const char* ActionText(PlannedAction action) {
    switch (action) {
    case PlannedAction::kUnchanged:
        return "unchanged";
    case PlannedAction::kPatch:
        return "patch";
    case PlannedAction::kReplace:
        return "replace";
    case PlannedAction::kDelete:
        return "delete";
    case PlannedAction::kChain:
        return "chain";
    }
    return "?";
}

// A planned file as one line: "SECTION DESTINATION ACTION OLD -> NEW"; a
// chain's OLD is "STEP_TREE:STEP > OLD_TREE:OLD", and "(old is new)" follows
// when the old tree's version is the new one.
std::string Line(const PlannedFile& file) {
    std::string old = file.oldRelative;
    if (file.action == PlannedAction::kChain) {
        old = std::to_string(file.stepTree) + ":" + file.stepRelative + " > " +
              std::to_string(file.oldTree) + ":" + file.oldRelative;
    }
    return std::string(kSections[file.section].name) + " " + file.destination + " " +
           ActionText(file.action) + " " + old + " -> " + file.newRelative +
           (file.oldIsNew ? " (old is new)" : "");
}

std::vector<std::string> Lines(const UpdatePlan& plan) {
    std::vector<std::string> lines;
    for (const PlannedFile& file : plan.files) {
        lines.push_back(Line(file));
    }
    return lines;
}

struct PlanCase {
    const char* name;
    const char* layout;
    Files oldFiles, newFiles;
    std::vector<std::string> expected; // Line() of each planned file, in order
};

TEST(UpdatePlan, EachFileBecomesItsEntryInItsSection) {
    const PlanCase cases[] = {
        {"unchanged",
         kLayout,
         {{"App/A.dll", "same"}},
         {{"App/A.dll", "same"}},
         {"Core A.dll unchanged App/A.dll -> App/A.dll"}},
        {"changed",
         kLayout,
         {{"App/A.dll", "old"}},
         {{"App/A.dll", "newer"}},
         {"Core A.dll patch App/A.dll -> App/A.dll"}},
        // A plan that compared sizes only would call this one unchanged.
        {"changed, same size",
         kLayout,
         {{"App/A.dll", "abcd"}},
         {{"App/A.dll", "abce"}},
         {"Core A.dll patch App/A.dll -> App/A.dll"}},
        {"added", kLayout, {}, {{"App/New.dll", "n"}}, {"Core New.dll replace  -> App/New.dll"}},
        {"removed",
         kLayout,
         {{"App/Gone.dll", "g"}},
         {},
         {"Core Gone.dll delete App/Gone.dll -> "}},
        {"the longest folder that holds it",
         kLayout,
         {},
         {{"App/Sketra Tools/Pen.skt", "p"}, {"App/Sketra Tools2/Pen.skt", "q"}},
         {"Core Sketra Tools2\\Pen.skt replace  -> App/Sketra Tools2/Pen.skt",
          "Tools Pen.skt replace  -> App/Sketra Tools/Pen.skt"}},
        {"deeper files keep their folders, with backslashes",
         kLayout,
         {{"Templates/Cards/Big/Card.tpl", "1"}},
         {{"Templates/Cards/Big/Card.tpl", "2"}},
         {"Template Cards\\Big\\Card.tpl patch Templates/Cards/Big/Card.tpl -> "
          "Templates/Cards/Big/Card.tpl"}},
        // The same file on Windows: patched under its new name, not deleted and added.
        {"a name in another letter case",
         "app = Core\n",
         {{"App/Core.dll", "old"}},
         {{"APP/CORE.DLL", "new"}},
         {"Core CORE.DLL patch App/Core.dll -> APP/CORE.DLL"}},
        {"the tree itself mapped",
         ". = Core\nTools = Tools\n",
         {},
         {{"Top.dll", "t"}, {"Tools/T.dll", "u"}},
         {"Core Top.dll replace  -> Top.dll", "Tools T.dll replace  -> Tools/T.dll"}},
        {"folders of the same length: the first in the layout",
         "App = Core\napp = Tools\n",
         {},
         {{"App/X.dll", "x"}},
         {"Core X.dll replace  -> App/X.dll"}},
        // Sections in the updater's order whatever the layout's; names in
        // byte order within each (upper case before lower case).
        {"the file list's order",
         "W = Wizards\nT = Tools\nC = Core\n",
         {{"C/b.dll", "1"}, {"W/z.txt", "2"}},
         {{"W/a.txt", "3"}, {"T/x.skt", "4"}, {"C/B.dll", "5"}, {"C/a.dll", "6"}},
         {"Core B.dll patch C/b.dll -> C/B.dll", "Core a.dll replace  -> C/a.dll",
          "Tools x.skt replace  -> T/x.skt", "Wizards a.txt replace  -> W/a.txt",
          "Wizards z.txt delete W/z.txt -> "}},
    };
    for (const PlanCase& c : cases) {
        UpdatePlan plan = Plan(c.layout, c.oldFiles, c.newFiles);
        EXPECT_EQ(Lines(plan), c.expected) << c.name;
        size_t entries = 0;
        for (const std::string& line : c.expected) {
            entries += line.find(" unchanged ") == std::string::npos;
        }
        EXPECT_EQ(plan.entries, entries) << c.name;
    }
}

TEST(UpdatePlan, TheBuildIsTheOldMainExecutableInCore) {
    const std::string exe = "MZ old build";
    const uint32_t sum = ByteSum(reinterpret_cast<const unsigned char*>(exe.data()), exe.size());
    struct {
        const char* name;
        Files oldFiles, newFiles;
        std::vector<uint32_t> builds;
    } cases[] = {
        {"in Core", {{"App/Sketra9.exe", exe}}, {{"App/Sketra9.exe", "MZ new"}}, {sum}},
        {"in another letter case", {{"App/SKETRA9.EXE", exe}}, {}, {sum}},
        {"in a folder below Core", {{"App/Old/Sketra9.exe", exe}}, {}, {}},
        {"in another section", {{"App/Sketra Tools/Sketra9.exe", exe}}, {}, {}},
        {"only in the new tree", {}, {{"App/Sketra9.exe", exe}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Plan(kLayout, c.oldFiles, c.newFiles).builds, c.builds) << c.name;
    }
}

UpdatePlan PlanFrom(const std::vector<Files>& olds, const Files& newFiles) {
    std::vector<Tree> trees;
    for (size_t i = 0; i < olds.size(); ++i) {
        trees.push_back(InMemory("old" + std::to_string(i + 1), olds[i]));
    }
    return PlanUpdate(ParseLayout(kLayout, "layout.txt"), trees, InMemory("new", newFiles));
}

// Each old tree must end as the new one: a patch where every old tree holds
// the same bytes to patch, a chain where they hold two versions the updater
// tells apart, a replace wherever they hold more or one lacks the file, a
// delete wherever one holds a file the new tree lacks.
TEST(UpdatePlan, SeveralOldTreesEachBecomeTheNewOne) {
    struct {
        const char* name;
        std::vector<Files> olds;
        Files newFiles;
        std::vector<std::string> expected; // Line() of each planned file, in order
    } cases[] = {
        {"changed alike in every old tree",
         {{{"App/A.dll", "old"}}, {{"App/A.dll", "old"}}, {{"App/A.dll", "old"}}},
         {{"App/A.dll", "newer"}},
         {"Core A.dll patch App/A.dll -> App/A.dll"}},
        // Two versions: the second's patched into the first's, then to the new.
        {"different in the old trees",
         {{{"App/A.dll", "old"}}, {{"App/A.dll", "older"}}},
         {{"App/A.dll", "newer"}},
         {"Core A.dll chain 1:App/A.dll > 0:App/A.dll -> App/A.dll"}},
        // A plan that compared sizes only would patch the second tree's file
        // with a patch made against the first's.
        {"different in the old trees, same size",
         {{{"App/A.dll", "abcd"}}, {{"App/A.dll", "abce"}}},
         {{"App/A.dll", "abcf"}},
         {"Core A.dll chain 1:App/A.dll > 0:App/A.dll -> App/A.dll"}},
        // The updater tells a patch's result by its size and byte sum.
        {"different in the old trees, same size and byte sum",
         {{{"App/A.dll", "abcd"}}, {{"App/A.dll", "abdc"}}},
         {{"App/A.dll", "abcf"}},
         {"Core A.dll replace App/A.dll -> App/A.dll"}},
        {"three versions",
         {{{"App/A.dll", "old"}}, {{"App/A.dll", "older"}}, {{"App/A.dll", "oldest"}}},
         {{"App/A.dll", "newer"}},
         {"Core A.dll replace App/A.dll -> App/A.dll"}},
        {"two versions in three trees",
         {{{"App/A.dll", "old"}}, {{"App/A.dll", "older"}}, {{"App/a.dll", "older"}}},
         {{"App/A.dll", "newer"}},
         {"Core A.dll chain 1:App/A.dll > 0:App/A.dll -> App/A.dll"}},
        {"already new in the second old tree",
         {{{"App/A.dll", "old"}}, {{"App/A.dll", "new"}}},
         {{"App/A.dll", "new"}},
         {"Core A.dll chain 0:App/A.dll > 1:App/A.dll -> App/A.dll (old is new)"}},
        {"missing from a later old tree",
         {{{"App/A.dll", "old"}}, {}},
         {{"App/A.dll", "new"}},
         {"Core A.dll replace App/A.dll -> App/A.dll"}},
        {"missing from the first old tree",
         {{}, {{"App/A.dll", "old"}}},
         {{"App/A.dll", "new"}},
         {"Core A.dll replace App/A.dll -> App/A.dll"}},
        {"already new in the first old tree",
         {{{"App/A.dll", "new"}}, {{"App/A.dll", "old"}}},
         {{"App/A.dll", "new"}},
         {"Core A.dll chain 1:App/A.dll > 0:App/A.dll -> App/A.dll (old is new)"}},
        {"already new in one old tree, missing from the other",
         {{{"App/A.dll", "new"}}, {}},
         {{"App/A.dll", "new"}},
         {"Core A.dll replace App/A.dll -> App/A.dll"}},
        {"new in every old tree",
         {{{"App/A.dll", "new"}}, {{"App/A.dll", "new"}}},
         {{"App/A.dll", "new"}},
         {"Core A.dll unchanged App/A.dll -> App/A.dll"}},
        {"removed, from one old tree only",
         {{}, {{"App/Gone.dll", "g"}}, {{"App/X.dll", "x"}}},
         {{"App/X.dll", "x"}},
         {"Core Gone.dll delete App/Gone.dll -> ", "Core X.dll replace App/X.dll -> App/X.dll"}},
        // The same file on Windows in each tree: patched, against the first.
        {"names in other letter cases",
         {{{"App/core.dll", "old"}}, {{"App/CORE.DLL", "old"}}},
         {{"App/Core.dll", "new"}},
         {"Core Core.dll patch App/core.dll -> App/Core.dll"}},
    };
    for (const auto& c : cases) {
        UpdatePlan plan = PlanFrom(c.olds, c.newFiles);
        EXPECT_EQ(Lines(plan), c.expected) << c.name;
        for (const PlannedFile& file : plan.files) {
            // The tree a patch is made against holds the file under that name.
            if (file.action == PlannedAction::kPatch || file.action == PlannedAction::kChain) {
                EXPECT_EQ(c.olds.at(file.oldTree).count(file.oldRelative), 1u) << c.name;
            }
            if (file.action == PlannedAction::kChain) {
                EXPECT_EQ(c.olds.at(file.stepTree).count(file.stepRelative), 1u) << c.name;
            }
        }
    }
}

TEST(UpdatePlan, TheBuildsAreEachOldTreesMainExecutable) {
    auto sum = [](const std::string& bytes) {
        return ByteSum(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    };
    const std::string a = "MZ build a", b = "MZ build bb";
    UpdatePlan plan = PlanFrom({{{"App/Sketra9.exe", a}},
                                {{"App/Sketra9.exe", b}},
                                {{"App/SKETRA9.EXE", a}},
                                {{"App/Other.dll", "o"}}},
                               {{"App/Sketra9.exe", "MZ new"}});
    EXPECT_EQ(plan.builds, (std::vector<uint32_t>{sum(a), sum(b)})); // each once, in order
    EXPECT_EQ(plan.treesWithoutBuild, std::vector<size_t>{3});
    EXPECT_EQ(plan.files.at(1).action, PlannedAction::kReplace); // Sketra9.exe: a, b, a, none
}

// The bytes each planned file reads, in every old tree and the new one: what
// the progress line counts.
TEST(UpdatePlan, CountsTheBytesOfEveryTree) {
    struct {
        const char* name;
        std::vector<Files> olds;
        Files newFiles;
        std::vector<uint64_t> bytes; // of each planned file, in order
    } cases[] = {
        {"changed, removed and added",
         {{{"App/A.dll", "12345"}, {"App/B.dll", "1"}}},
         {{"App/A.dll", "123"}, {"App/C.dll", "12"}},
         {5 + 3, 1, 2}},
        {"in two old trees",
         {{{"App/A.dll", "12345"}}, {{"App/A.dll", "1234"}}},
         {{"App/A.dll", "123"}},
         {5 + 4 + 3}},
    };
    for (const auto& c : cases) {
        std::vector<uint64_t> bytes;
        for (const PlannedFile& file : PlanFrom(c.olds, c.newFiles).files) {
            bytes.push_back(file.bytes);
        }
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

TEST(UpdatePlan, RefusesWhatTheUpdaterCannotTake) {
    const std::string longest(kFileListNameSize - 1, 'n');
    EXPECT_EQ(Plan(kLayout, {}, {{"App/" + longest, "x"}}).files.at(0).destination, longest);
    struct {
        const char* name;
        Files oldFiles, newFiles;
        const char* message;
    } cases[] = {
        {"outside every folder",
         {},
         {{"Stray.txt", "s"}},
         "Stray.txt lies in no folder of the layout"},
        {"two names for one file",
         {{"App/a.dll", "1"}, {"App/A.dll", "2"}},
         {},
         "old: App/A.dll and App/a.dll differ only in letter case"},
        {"a reserved character",
         {},
         {{"App/a|b.txt", "r"}},
         "App/a|b.txt: \"a|b.txt\" cannot be a destination name (the updater refuses"},
        {"a device's name", {{"App/Logs/nul.txt", "n"}}, {}, "\"Logs\\nul.txt\" cannot be"},
        {"a short name", {}, {{"App/SKCORE~1.DLL", "s"}}, "\"SKCORE~1.DLL\" cannot be"},
        {"the install folder's backup",
         {{"App/Backup/Log.txt", "l"}},
         {{"App/Backup/Log.txt", "m"}},
         "\"Backup\\Log.txt\" cannot be"},
        {"a destination too long",
         {},
         {{"App/" + longest + "n", "l"}},
         "the destination name is longer than 254 characters"},
    };
    for (const auto& c : cases) {
        std::string refusal = Refusal(c.oldFiles, c.newFiles);
        EXPECT_NE(refusal.find(c.message), std::string::npos) << c.name << ": " << refusal;
    }
}

TEST(UpdatePlan, HoldsAtMostTheEntriesTheUpdaterCanNumber) {
    // The updater reads entry 32767, the last a 16-bit entry number holds
    // (ApplySectionsTest.TheLastNumberAnEntryCanHaveIsRead).
    EXPECT_EQ(kMostEntries, 32767u);
    Files oldFiles = {{"App/Same", "s"}}, newFiles = oldFiles; // unchanged: no number
    for (size_t i = 0; i < kMostEntries; ++i) {
        newFiles["App/F" + std::to_string(i)] = "";
    }
    EXPECT_EQ(Plan(kLayout, oldFiles, newFiles).entries, kMostEntries);
    newFiles["App/One more"] = "";
    EXPECT_EQ(Refusal(oldFiles, newFiles),
              "more entries than the updater can number (" + std::to_string(kMostEntries) + ")");
}

} // namespace
