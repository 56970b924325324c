// The progress window on a terminal: its three items drawn as one line on
// stderr when stderr is a terminal (nothing otherwise). Its state is kept so
// tests can read what the window shows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

struct ProgressDialog {
    std::string status = "Starting update..."; // the template's initial texts
    std::string count;
    int low = 0;
    int high = 100;
    int position = 0;
    uint32_t timerPeriod = 0;
    OsDialogHandler handler = nullptr;
};

std::mutex dialogLock;
ProgressDialog* dialog = nullptr; // one window, alive until the process ends

void Draw() {
    if (!isatty(STDERR_FILENO)) {
        return;
    }
    const int width = 30;
    int span = dialog->high > dialog->low ? dialog->high - dialog->low : 1;
    int filled = (dialog->position - dialog->low) * width / span;
    filled = filled < 0 ? 0 : (filled > width ? width : filled);
    fprintf(stderr, "\r\033[K%s  %s  [%s%s]", dialog->status.c_str(), dialog->count.c_str(),
            std::string(static_cast<size_t>(filled), '#').c_str(),
            std::string(static_cast<size_t>(width - filled), '.').c_str());
    fflush(stderr);
}

ProgressDialog* Window(OsWindow window) {
    return window && reinterpret_cast<ProgressDialog*>(window) == dialog ? dialog : nullptr;
}

} // namespace

void OsInitCommonControls() {}

OsWindow OsCreateProgressDialog(OsModule, OsDialogHandler handler) {
    {
        std::lock_guard<std::mutex> guard(dialogLock);
        delete dialog;
        dialog = new ProgressDialog;
        dialog->handler = handler;
    }
    OsWindow window = reinterpret_cast<OsWindow>(dialog);
    handler(window, kOsDialogInit);
    std::lock_guard<std::mutex> guard(dialogLock);
    Draw();
    return window;
}

bool OsSetTimer(OsWindow window, uint32_t, uint32_t milliseconds) {
    std::lock_guard<std::mutex> guard(dialogLock);
    if (ProgressDialog* d = Window(window)) {
        d->timerPeriod = milliseconds;
        return true;
    }
    return false;
}

void OsSetItemText(OsWindow window, int item, const char* text) {
    std::lock_guard<std::mutex> guard(dialogLock);
    if (ProgressDialog* d = Window(window)) {
        (item == 1 ? d->status : d->count) = text;
        Draw();
    }
}

void OsProgressSetRange(OsWindow window, int, int low, int high) {
    std::lock_guard<std::mutex> guard(dialogLock);
    if (ProgressDialog* d = Window(window)) {
        d->low = low;
        d->high = high;
    }
}

void OsProgressSetStep(OsWindow, int, int) {}

void OsProgressSetPosition(OsWindow window, int, int position) {
    std::lock_guard<std::mutex> guard(dialogLock);
    if (ProgressDialog* d = Window(window)) {
        // The bar clamps its position to its range, as the control does.
        d->position = position < d->low ? d->low : (position > d->high ? d->high : position);
        Draw();
    }
}

uint32_t OsTickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The message loop: the only messages the host has are the progress window's
// timer ticks. Without a window and its timer no message ever comes: the
// system's GetMessage then waits for good, and the host, which would hang the
// same way, ends the process saying so instead.
const int kTimerMessage = 0x113; // WM_TIMER

int OsGetMessage(OsMessage* message) {
    uint32_t period = 0;
    intptr_t window = 0;
    {
        std::lock_guard<std::mutex> guard(dialogLock);
        if (dialog && dialog->timerPeriod) {
            period = dialog->timerPeriod;
            window = reinterpret_cast<intptr_t>(dialog);
        }
    }
    if (!window) {
        fprintf(stderr, "GetMessage with no window and no timer: it would wait for good\n");
        abort();
    }
    OsSleep(period);
    message->opaque[0] = window;
    message->opaque[1] = kTimerMessage;
    return 1;
}

void OsDispatchMessage(const OsMessage* message) {
    OsDialogHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> guard(dialogLock);
        if (message->opaque[1] == kTimerMessage && Window(message->opaque[0])) {
            handler = dialog->handler;
        }
    }
    if (handler) {
        handler(message->opaque[0], kOsDialogTimer);
    }
}

HostDialogView HostProgressDialogView() {
    std::lock_guard<std::mutex> guard(dialogLock);
    HostDialogView view;
    if (dialog) {
        view.exists = true;
        view.status = dialog->status;
        view.count = dialog->count;
        view.low = dialog->low;
        view.high = dialog->high;
        view.position = dialog->position;
        view.timerPeriod = dialog->timerPeriod;
    }
    return view;
}

void HostCloseProgressDialog() {
    std::lock_guard<std::mutex> guard(dialogLock);
    if (dialog && isatty(STDERR_FILENO)) {
        fputc('\n', stderr);
    }
    delete dialog;
    dialog = nullptr;
}
