// The console's Ctrl-C and Ctrl-Break note a request to stop. Closing the
// console, logging off and shutting down end the program as soon as the
// handler returns, so the handler waits (as long as Windows lets it) until the
// run has come to its end.
#include <windows.h>

#include <atomic>

#include "platform/Interrupts.h"

namespace keldo::platform {
namespace {

std::atomic<int> g_requested{0};
HANDLE g_done = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: g_requested = 130; return TRUE;
    case CTRL_CLOSE_EVENT: g_requested = 129; break;
    default: g_requested = 143; break;  // logoff, shutdown
    }
    if (g_done) ::WaitForSingleObject(g_done, 4500);
    return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    g_requested = 0;
    g_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    Done();
}

int InterruptWatch::Requested() const { return g_requested; }

void InterruptWatch::Done() const {
    if (g_done) ::SetEvent(g_done);
}

}  // namespace keldo::platform
