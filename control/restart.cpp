#include "control/restart.h"

#include <cstdio>

#include "core/limits.h"
#include "core/messages.h"
#include "core/update_state.h"
#include "platform/platform.h"

void RestartApplication(const char* applicationPath) {
    char descriptor[kPathSize + 16];
    snprintf(descriptor, sizeof descriptor, "%sSKUpdate.ini", g_state.workFolder);
    char command[kPathSize];
    OsProfileString("General", "Command", "Sketra9.exe", command, sizeof command, descriptor);
    if (!OsStartProcess(applicationPath, command)) {
        ShowStringMessage(kStringCannotLaunch, kOsBoxOk);
    }
}
