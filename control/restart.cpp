/*
 * Restarts the application once an update ends, with the command line the work folder's descriptor
 * gives.
 */
#include "control/restart.h"

#include "control/update_state.h"
#include "core/limits.h"
#include "core/messages.h"
#include "core/names.h"
#include "platform/platform.h"

void RestartApplication(const char* applicationPath) {
    char descriptor[kPathSize], command[kPathSize];
    if (!WorkFolderFile(kDescriptorName, descriptor)) {
        descriptor[0] = 0; // no descriptor: the default command
    }
    OsProfileString("General", "Command", kDefaultCommand, command, sizeof command, descriptor);
    // A failed start only shows a message; nothing else follows.
    if (!OsStartProcess(applicationPath, command)) {
        ShowStringMessage(kStringCannotLaunch, kOsBoxOk);
    }
}
