// KELDO.exe: the Windows program. The windows and their events live in
// ui/win32; this is only the start and the message loop. A GUI program of the
// Unicode runtime may start at wmain like a console one. A code file named on
// the command line (dropped on the program's icon, "open with", a shortcut) is
// opened as if chosen in the open dialog.
#include "app/Program.h"
#include "platform/Services.h"
#include "platform/win32/Startup.h"
#include "ui/win32/Win32Ui.h"

int wmain(int argc, wchar_t** argv) {
    const keldo::win32::ComApartment com;
    try {
        const keldo::platform::SystemServices services;
        keldo::ui::win32::Win32Toolkit toolkit;  // outlives every window of the program
        keldo::Program program(toolkit, services.Get());
        if (!program.Start(keldo::win32::FirstArgumentAsFullPath(argc, argv))) return 0;
        // Windows unloaded inside their own handlers are destroyed once that
        // handler has returned, i.e. between two messages.
        return toolkit.Run([&program] { program.CollectUnloaded(); });
    } catch (...) {
        // Only the toolkit itself can fail here (every handler and the start-up
        // run inside the guard); with no window of ours left, the box has no owner.
        keldo::ui::win32::ReportUnexpectedError(std::current_exception());
        return 1;
    }
}
