// Works the real KELDO.exe from outside, as a user would: starts it in a
// program folder of its own, finds its windows by caption, form id and
// control id, clicks, reads message boxes, answers the open dialog, and reads
// menu bars through a probe DLL loaded into the program.
#pragma once
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace keldo::e2e {

// How long a test waits for what it expects to happen. Every wait returns as
// soon as the thing is there (tens of milliseconds as a rule); the ceiling is
// far above that, so a machine busy with other builds fails no test.
inline constexpr std::chrono::seconds kPatience{60};

bool HaveDisplay();
// Folder of the driver exe (KELDO.exe and the probe DLL are built beside it).
std::filesystem::path BuildFolder();

// A program folder of its own for one run: a copy of KELDO.exe in a fresh
// folder with a Japanese name, removed afterwards with what the run left.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path Exe() const { return m_path / L"KELDO.exe"; }
    void WriteFile(const std::wstring& name, const std::string& bytes) const;
    std::optional<std::string> ReadFile(const std::wstring& name) const;

private:
    std::filesystem::path m_path;
};

struct MessageBoxSeen {
    HWND window = nullptr;
    std::wstring title;
    std::wstring text;
};

struct MenuEntry {
    int level = 0;  // 0: the menu bar
    int id = 0;
    bool checked = false;
    bool enabled = true;
    std::wstring caption;
};

// One running KELDO.exe. Ended (killed if need be) when the object goes.
class Keldo {
public:
    // `arguments`: the rest of the command line, as a shortcut or the shell
    // passes it (quoted by the caller where needed).
    explicit Keldo(const std::filesystem::path& exe, const std::wstring& arguments = {});
    ~Keldo();
    Keldo(const Keldo&) = delete;
    Keldo& operator=(const Keldo&) = delete;

    DWORD Pid() const { return m_pi.dwProcessId; }
    bool Running() const;
    // The exit code, or nullopt if still running after the wait.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout = kPatience);

    // A visible top-level window of the program of that form id, or nullptr.
    HWND WaitForForm(int formId, std::chrono::milliseconds timeout = kPatience);
    // A visible dialog window (message box, file dialog) of the program with that title.
    HWND WaitForDialog(const std::wstring& title, std::chrono::milliseconds timeout = kPatience);
    // Any visible message box of the program.
    std::optional<MessageBoxSeen> WaitForMessageBox(std::chrono::milliseconds timeout = kPatience);
    // Visible dialogs (#32770) of the program now.
    std::vector<HWND> Dialogs() const;

    std::vector<MenuEntry> ReadMenu(HWND form);

private:
    PROCESS_INFORMATION m_pi{};
};

// Helpers on windows of another process.
std::wstring TextOf(HWND window);
void Click(HWND form, int controlId);    // posts BM_CLICK to the form's control
void Command(HWND form, int commandId);  // posts WM_COMMAND as a menu would
void CloseBox(HWND form);                // posts WM_CLOSE, as the frame's close box does
void AnswerMessageBox(HWND box);         // presses OK
// Types the full path into an open dialog's file-name box and presses OK.
bool AnswerFileDialog(HWND dialog, const std::wstring& path);
void CancelFileDialog(HWND dialog);
// The window of the form's thread that has the keyboard focus (nullptr: none).
HWND FocusOf(HWND form);
// Keystrokes as the keyboard would deliver them to the focused control of the
// form's thread: a key goes down and up (so the program's dialog manager sees
// Tab and Enter), and each character of the text arrives as typed. The
// character a key makes is queued only when the program handles the key: wait
// for the key's effect before typing on.
void PressKey(HWND form, UINT virtualKey);
void TypeText(HWND form, const std::wstring& text);
// The keyboard as a user presses it: the keys go to whichever window has the
// input focus, none when nothing has it. Pressed in order, let go in reverse.
void PressKeys(std::initializer_list<WORD> keys);
// The active window, the focus and the menu state of the window's thread.
GUITHREADINFO InputState(HWND window);
RECT ClientRectOf(HWND window);
RECT PlaceOf(HWND child);  // a child's place in its parent's client area

// Waits until the condition holds (true) or the time is up (false).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// UTF-16 to CP932 bytes, for files a Japanese Windows would write.
std::string ToCp932(const std::wstring& text);

}  // namespace keldo::e2e
