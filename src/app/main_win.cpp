// KELDO.exe: the Windows program. The windows and their events live in
// ui/win32; this is only the start and the message loop.
#include <windows.h>
#include <objbase.h>

#include "app/Program.h"
#include "ui/win32/Win32Ui.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The shell (help document) may use COM; it wants a single-threaded apartment.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    int exitCode = 0;
    {
        keldo::ui::win32::Win32Toolkit toolkit;  // outlives every window of the program
        keldo::Program program(toolkit);
        if (program.Start()) {
            // Windows unloaded inside their own handlers are destroyed once
            // that handler has returned, i.e. between two messages.
            exitCode = toolkit.Run([&program] { program.CollectUnloaded(); });
        }
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    return exitCode;
}
