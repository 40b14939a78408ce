#include "ui/win32/Win32Dialogs.h"

#include <windows.h>

#include <commdlg.h>

#include <algorithm>

#include "platform/win32/Wide.h"
#include "resources/Strings.h"
#include "ui/win32/Win32Ui.h"

namespace keldo::ui::win32 {
namespace {

using keldo::win32::Narrow;
using keldo::win32::Widen;

HWND OwnerWindow(Form* owner) { return owner ? WindowOf(*owner) : nullptr; }

}  // namespace

void Win32Dialogs::MessageBox(Form* owner, const std::string& text, const std::string& title, Icon icon) {
    UINT flags = MB_OK | MB_SETFOREGROUND;
    switch (icon) {
    case Icon::Exclamation: flags |= MB_ICONEXCLAMATION; break;
    case Icon::Information: flags |= MB_ICONINFORMATION; break;
    case Icon::Critical: flags |= MB_ICONSTOP; break;
    case Icon::None: break;
    }
    // The box belongs to the window the user is in: the one asked for while it
    // is on the screen, else whichever window of ours is active. Windows gives
    // an owned box's window the activation back when it closes; an unowned one
    // leaves the program with no active window and a dead keyboard.
    HWND ownerWindow = OwnerWindow(owner);
    if (!ownerWindow || !::IsWindowVisible(ownerWindow)) {
        const HWND active = ::GetActiveWindow();
        ownerWindow = active && ::GetPropW(active, kFormIdProperty) ? active : ownerWindow;
    }
    // Without an owner the box still holds up every window of the program.
    if (!ownerWindow) flags |= MB_TASKMODAL;
    const HWND focus = ::GetFocus();
    ::MessageBoxW(ownerWindow, Widen(text).c_str(), Widen(title.empty() ? std::string(kAppTitle) : title).c_str(),
                  flags);
    // The control that had the focus gets it back, whatever the box left behind.
    if (focus && ownerWindow && ::IsWindow(focus) && ::IsChild(ownerWindow, focus) && ::IsWindowVisible(focus) &&
        ::IsWindowEnabled(focus))
        ::SetFocus(focus);
}

std::string Win32Dialogs::OpenFile(Form* owner, const FileDialogRequest& request) {
    return Run(owner, request, false);
}

std::string Win32Dialogs::SaveFile(Form* owner, const FileDialogRequest& request) { return Run(owner, request, true); }

std::string Win32Dialogs::Run(Form* owner, const FileDialogRequest& request, bool save) {
    // "description\0pattern\0...\0\0"
    std::wstring filter;
    for (const auto& [description, pattern] : request.filters) {
        filter += Widen(description);
        filter.push_back(L'\0');
        filter += Widen(pattern);
        filter.push_back(L'\0');
    }
    filter.push_back(L'\0');
    std::wstring file = Widen(request.fileName);
    file.resize(std::max<std::size_t>(file.size() + 1, 32768), L'\0');
    const std::wstring title = Widen(request.title);
    const std::wstring initialDir = Widen(request.initialDirectory);
    const std::wstring defaultExt = Widen(request.defaultExtension);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = OwnerWindow(owner);
    ofn.lpstrFilter = request.filters.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = static_cast<DWORD>(std::max(request.filterIndex, 1));
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    // A name typed without an extension gets the one of the filter chosen
    // (".txt" under "*.txt"): the dialog adds it only when asked for a default
    // extension at all, and with an empty one adds nothing under "*.*".
    ofn.lpstrDefExt = defaultExt.empty() && !save ? nullptr : defaultExt.c_str();
    // The chosen file need not exist; the caller reports a missing one.
    // The working folder stays put: every path the program uses is full.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | (save ? OFN_OVERWRITEPROMPT : 0);
    const BOOL chosen = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
    if (!chosen) return {};
    return Narrow(file.c_str());
}

}  // namespace keldo::ui::win32
