// KELDO.exe: the Windows program. The windows and their events live in
// ui/win32; this is only the start and the message loop.
#include <windows.h>
#include <objbase.h>

#include "app/Program.h"
#include "platform/win32/Wide.h"
#include "resources/Strings.h"
#include "ui/Messages.h"
#include "ui/win32/Win32Ui.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The shell (help document) may use COM; it wants a single-threaded apartment.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    int exitCode = 0;
    try {
        keldo::ui::win32::Win32Toolkit toolkit;  // outlives every window of the program
        keldo::Program program(toolkit);
        if (program.Start()) {
            // Windows unloaded inside their own handlers are destroyed once
            // that handler has returned, i.e. between two messages.
            exitCode = toolkit.Run([&program] { program.CollectUnloaded(); });
        }
    } catch (...) {
        // Only the toolkit itself can fail here (every handler and the start-up
        // run inside the guard); with no window of ours left, the box has no owner.
        try {
            const int number = keldo::UnexpectedErrorNumber(std::current_exception());
            ::MessageBoxW(nullptr, keldo::win32::Widen(keldo::UnknownErrorText(number)).c_str(),
                          keldo::win32::Widen(keldo::LoadStr(1204)).c_str(), MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
        } catch (...) {
        }
        exitCode = 1;
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    return exitCode;
}
