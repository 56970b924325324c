// The checks of skpack verify: would an update apply to an installation? A
// dry run that writes nothing, which skpack build also runs against each old
// tree before it lets an update stand.
#pragma once

#include <string>
#include <vector>

#include "core/sections.h"
#include "tools/skpack/json_output.h"
#include "tools/skpack/update_model.h"

struct FailingEntry {
    int number = 0;
    SectionId section = kSectionCore;
    int flag = 0;
    std::string destination;
    std::string why;
};

struct VerifyReport {
    std::string build; // the installation's build and whether it is accepted, as a line
    bool accepted = false;
    std::vector<FailingEntry> failing;
    int neverApplies = 0; // entries a problem of the update names
    int skipped = 0;      // entries of a section whose folder was not given
    bool Passes(const UpdateModel& model) const {
        return accepted && failing.empty() && model.problems.empty();
    }
};

// Checks every entry of the update in updatePath (a folder or an updater),
// read as update and model, against the installation in install (the folder
// of the main executable); templates and dictionaries are the folders of
// those sections, "" when not given.
VerifyReport VerifyInstallation(const std::string& install, const std::string& templates,
                                const std::string& dictionaries, const std::string& updatePath,
                                const UpdateFolder& update, const UpdateModel& model);

// A failing entry as verify and build print it, "entry N (SECTION, ACTION
// DESTINATION): WHY", its texts masked as inspect masks them (printable.h):
// a name of the update may hold a terminal's control codes.
std::string FailingEntryLine(const FailingEntry& entry);

// The failing entries as JSON rows (docs/skpack-json.md).
Json FailingJson(const std::vector<FailingEntry>& failing);
