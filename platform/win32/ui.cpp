// Message boxes, top-level window classes and the file-open dialog.
#include <windows.h>

#include <commdlg.h>
#include <cstring>

#include "platform/platform.h"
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

} // namespace

int OsMessageBox(const char* text, const char* caption, OsBoxButtons buttons) {
    return MessageBoxA(NULL, text, caption, buttons == kOsBoxYesNo ? MB_YESNO : MB_OK);
}

void OsEnumTopLevelWindowClasses(OsWindowClassVisitor visit, void* context) {
    ClassVisit state = {visit, context};
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&state));
}

bool OsOpenFileDialog(char* path, uint32_t size, const char* filterName) {
    // One filter pair: description and pattern are both the name, then the
    // double terminator.
    char filter[300];
    size_t length = strlen(filterName);
    if (2 * (length + 1) + 1 > sizeof filter) {
        return false;
    }
    memcpy(filter, filterName, length + 1);
    memcpy(filter + length + 1, filterName, length + 1);
    filter[2 * (length + 1)] = 0;

    path[0] = 0;
    auto getOpenFileName = FunctionAs<decltype(&GetOpenFileNameA)>(
        SystemDllFunction("comdlg32.dll", "GetOpenFileNameA"));
    if (!getOpenFileName) {
        return false;
    }
    OPENFILENAMEA dialog;
    memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = GetActiveWindow();
    dialog.lpstrFilter = filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = size;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    return getOpenFileName(&dialog) != FALSE;
}
