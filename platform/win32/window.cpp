// The progress window: the modeless dialog of template 1, its timer, and the
// progress bar control.
#include <windows.h>

#include <commctrl.h>

#include "platform/platform.h"
#include "platform/win32/progress_window.h"

namespace {

OsDialogHandler dialogHandler = NULL; // one progress window per process
HWND progressWindow = NULL;

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        if (dialogHandler) {
            dialogHandler(reinterpret_cast<OsWindow>(window), kOsDialogInit);
        }
        return TRUE;
    case WM_TIMER:
        if (dialogHandler) {
            dialogHandler(reinterpret_cast<OsWindow>(window), kOsDialogTimer);
        }
        return TRUE;
    default:
        // Closing is not handled either: the window stays until the process ends.
        return FALSE;
    }
}

HWND Item(OsWindow window, int item) {
    return GetDlgItem(reinterpret_cast<HWND>(window), item);
}

} // namespace

void OsInitCommonControls() {
    // The manifest asks for version 6 of the common controls, where
    // InitCommonControls does nothing: the progress bar's class is registered
    // only when named here.
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);
}

OsWindow OsCreateProgressDialog(OsModule module, OsDialogHandler handler) {
    dialogHandler = handler;
    progressWindow = CreateDialogParamA(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEA(1),
                                        NULL, ProgressDialogProc, 0);
    return reinterpret_cast<OsWindow>(progressWindow);
}

HWND ProgressWindowHandle() {
    return progressWindow && IsWindow(progressWindow) ? progressWindow : NULL;
}

DWORD WaitServingWindows(HANDLE handle) {
    for (;;) {
        DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
        if (result != WAIT_OBJECT_0 + 1) {
            return result;
        }
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Not ours to end on: kept for the loop that owns it.
                PostQuitMessage(static_cast<int>(message.wParam));
                return WaitForSingleObject(handle, INFINITE);
            }
            HWND window = ProgressWindowHandle();
            if (!window || !IsDialogMessageA(window, &message)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
    }
}

bool OsSetTimer(OsWindow window, uint32_t id, uint32_t milliseconds) {
    return SetTimer(reinterpret_cast<HWND>(window), id, milliseconds, NULL) != 0;
}

void OsSetItemText(OsWindow window, int item, const char* text) {
    SetDlgItemTextA(reinterpret_cast<HWND>(window), item, text);
}

void OsProgressSetRange(OsWindow window, int item, int low, int high) {
    SendMessageA(Item(window, item), PBM_SETRANGE, 0, MAKELPARAM(low, high));
}

void OsProgressSetStep(OsWindow window, int item, int step) {
    SendMessageA(Item(window, item), PBM_SETSTEP, static_cast<WPARAM>(step), 0);
}

void OsProgressSetPosition(OsWindow window, int item, int position) {
    SendMessageA(Item(window, item), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

uint32_t OsTickCount() {
    return GetTickCount();
}
