// Message boxes, top-level window classes and the file-open dialog.
#include <windows.h>

#include <commdlg.h>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/ansi_path.h"
#include "platform/win32/system_dll.h"

namespace {

struct ClassVisit {
    OsWindowClassVisitor visit;
    void* context;
};

BOOL CALLBACK VisitWindow(HWND window, LPARAM parameter) {
    ClassVisit* visit = reinterpret_cast<ClassVisit*>(parameter);
    char className[255];
    if (GetClassNameA(window, className, sizeof className) == 0) {
        return TRUE;
    }
    return visit->visit(className, visit->context) ? TRUE : FALSE;
}

// Set by the main thread before any other thread starts; read by the thread
// that shows a box.
volatile LONG quietUi = 0;
OsUserInterfaceReport volatile uiReport = nullptr;

void ReportUi(const char* caption, const char* text, bool shown, int answer) {
    OsUserInterfaceReport report = uiReport;
    if (report) {
        report(caption, text, shown, answer);
    }
}

} // namespace

void OsSetUserInterface(bool quiet, OsUserInterfaceReport report) {
    uiReport = report;
    InterlockedExchange(&quietUi, quiet ? 1 : 0);
}

int OsMessageBox(const char* text, const char* caption, OsBoxButtons buttons, OsBoxIcon icon) {
    if (quietUi) {
        // Nothing appears: the default button, the first.
        int answer = buttons == kOsBoxOk ? IDOK : IDYES;
        ReportUi(caption, text, false, answer);
        return answer;
    }
    ReportUi(caption, text, true, kOsAnswerPending);
    static const UINT kIcons[] = {MB_ICONINFORMATION, MB_ICONQUESTION, MB_ICONWARNING,
                                  MB_ICONERROR};
    int answer =
        MessageBoxA(NULL, text, caption,
                    (buttons == kOsBoxYesNo ? MB_YESNO : MB_OK) | kIcons[icon] | MB_SETFOREGROUND);
    ReportUi(caption, text, true, answer);
    return answer;
}

void OsEnumTopLevelWindowClasses(OsWindowClassVisitor visit, void* context) {
    ClassVisit state = {visit, context};
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&state));
}

namespace {

bool ShowOpenFileDialog(char* path, uint32_t size, const char* filterName);

} // namespace

bool OsOpenFileDialog(char* path, uint32_t size, const char* filterName) {
    char caption[160];
    snprintf(caption, sizeof caption, "Open %s", filterName);
    if (quietUi) {
        ReportUi(caption, "cancelled", false, 0);
        return false;
    }
    ReportUi(caption, "", true, kOsAnswerPending);
    bool picked = ShowOpenFileDialog(path, size, filterName);
    ReportUi(caption, picked ? path : "cancelled", true, picked ? IDOK : 0);
    return picked;
}

namespace {

bool ShowOpenFileDialog(char* path, uint32_t size, const char* filterName) {
    // One filter pair: description and pattern are both the name, then the
    // double terminator.
    WCHAR filter[300];
    int length = MultiByteToWideChar(CP_ACP, 0, filterName, -1, filter, 148);
    if (length == 0) {
        return false;
    }
    memcpy(filter + length, filter, length * sizeof(WCHAR));
    filter[2 * length] = 0;

    path[0] = 0;
    // The wide dialog: the user may pick a file in a folder the code page
    // cannot name, which then comes back in its short form (ansi_path.h).
    auto getOpenFileName = FunctionAs<decltype(&GetOpenFileNameW)>(
        SystemDllFunction("comdlg32.dll", "GetOpenFileNameW"));
    if (!getOpenFileName) {
        return false;
    }
    WCHAR picked[MAX_PATH * 4] = L"";
    // Titled for what it asks: not the bare "Open".
    char titleText[200];
    snprintf(titleText, sizeof titleText, "Where is %s? Choose it in the folder Sketra is in",
             filterName);
    WCHAR title[200];
    if (MultiByteToWideChar(CP_ACP, 0, titleText, -1, title, 200) == 0) {
        title[0] = 0;
    }
    OPENFILENAMEW dialog;
    memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = GetActiveWindow();
    dialog.lpstrFilter = filter;
    dialog.lpstrTitle = title[0] ? title : nullptr;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = picked;
    dialog.nMaxFile = sizeof picked / sizeof picked[0];
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    return getOpenFileName(&dialog) != FALSE && AnsiPath(picked, path, size);
}

} // namespace
