// The start-up checks: the command line, the instance guard, and locating and
// identifying the installed build. Nothing is written anywhere before they pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apply/journal.h"
#include "control/control.h"
#include "core/sections.h"
#include "platform/platform.h"

// Takes the updater's own mutex (but in the copy, whose first process holds
// it) and the start-up mutex, both held until the process ends, and answers
// whether the run must stop: another run of the updater holds the first
// (message 138 at once), or the application's main window exists ("Please
// Quit Sketra...").
bool InstanceGuard();

// Finds the installed main executable and checks its build; shows its own
// message and answers false when either fails. A process with administrator
// rights proves the installation (ProveInstallation, over the folder set it
// builds, which must be the executable's) before it reads anything of it. An unfinished run of this
// update, which the journal of the installation (loaded into journal) names,
// is accepted whatever the main executable's build.
bool LocateAndIdentify(Journal* journal);

// Its first half: the main executable's path (kPathSize bytes), found from the
// registered command or by asking, and opened (*opened). Shows "Sketra cannot
// be located." or "File Open Error." and answers false when it fails.
bool LocateMainExecutable(char* path, OsFile* opened);

// Its second half: the build of the main executable at path, open as file
// (closed on return). Shows "Allocation Error." or "This copy of Sketra
// cannot be updated." and answers false when it is not one to update; on true
// the shared state's executable folder is path's.
bool IdentifyMainExecutable(const char* path, OsFile file, Journal* journal);

// True when the installation of set is one a process with administrator
// rights may act on: where the machine's registered commands name an
// installation, set's install folder is that one; the install folder, every
// existing folder of set but the users' sections' and the backup folder are
// ones only administrators can change (OsFolderIsProtected). Otherwise one
// message says why (130 or 129, naming the folder) and the answer is false.
// In a process with administrator rights, its log begins once the proof
// holds (BeginProvenLog), and the plan takes the users' sections whose folder
// only administrators can change (run_plan.h, PlanAdministratorsSections):
// the copy is refused (129) a users' folder it was handed and cannot prove;
// any other process leaves such a folder's entries, and logs them.
bool ProveInstallation(const FolderSet& set);

// A process with administrator rights, once it has proven the installation
// whose backup folder this is: its log begins there (run_log.h), where no
// user can write, unless "/log" named one. Nothing in any other process.
void BeginProvenLog(const char* backupFolder);

// The copy with administrator rights: the folders the process that started it
// handed over (in the shared state) are checked instead of located: proven
// (ProveInstallation, above), every
// folder but the settings' follows from the install folder (otherwise message
// 110), and the install folder's main executable is a build to update.
bool IdentifyHandedInstallation(Journal* journal);

// The start-up operation: the checks, then the work folder (handing its text
// over in handed). True to go on.
bool StartUp(char* handed, size_t size, Journal* journal);
