// The control layer backed by real windows: forms are top-level windows,
// controls are child windows with the ids of ui/ControlIds.h, and every window
// event becomes exactly one handler call, none of which lets an exception out.
#pragma once
#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "ui/Controls.h"

namespace keldo::ui::win32 {

class Win32Form;
class FontCache;

class Win32Toolkit : public Toolkit {
public:
    Win32Toolkit();
    ~Win32Toolkit() override;

    std::unique_ptr<Form> CreateForm(int id, int clientWidthTwips, int clientHeightTwips) override;
    ui::Dialogs& CommonDialogs() override;
    [[noreturn]] void EndProgram() override;
    void DoEvents() override;
    long long NowMilliseconds() override;

    // The program's message loop: runs until the program ends; afterEach runs
    // after every dispatched message, when no handler is on the stack.
    // Returns the exit code.
    int Run(const std::function<void()>& afterEach);
    bool Ended() const noexcept { return m_ended; }

    // Runs one event handler of the form `owner`: the end of the program and
    // every other exception stop here, the latter with the general error
    // message over that form. Called by the windows for each event.
    void Raise(const std::function<void()>& handler, Form* owner = nullptr) noexcept;

    // The font for the given DPI (the face's size, or 9 points), falling back to
    // one that shows Japanese when the face is not installed. Owned by the toolkit.
    HFONT Font(const ui::Font& font, UINT dpi);
    // Every font the program's windows use, made once each.
    FontCache& Fonts();

    HINSTANCE Instance() const noexcept { return m_instance; }
    void Register(Win32Form* form);
    void Unregister(Win32Form* form);

private:
    bool TranslateForForm(MSG& msg);
    void Finish(int exitCode) noexcept;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    HINSTANCE m_instance;
    bool m_ended = false;
    int m_exitCode = 0;
    int m_depth = 0;  // handlers on the stack
};

// The general error box for an exception that got past every handler (the
// toolkit itself failed), with no owner: no window of ours may be left.
void ReportUnexpectedError(const std::exception_ptr& error) noexcept;

// The window behind a form made by the Win32 toolkit (nullptr for any other form).
HWND WindowOf(Form& form);

// The property every form window carries with its form id, so that a driver in
// another process can tell the program's windows apart.
inline constexpr const wchar_t* kFormIdProperty = L"KeldoFormId";

}  // namespace keldo::ui::win32
