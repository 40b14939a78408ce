/*
 * Drives a separately started KELDO.exe from the test process. ProgramFolder makes a fresh temp
 * folder holding a copy of the executable, and Keldo starts it there and finds its visible
 * top-level windows, forms by the "KeldoFormId" property and dialogs by class and caption. Input
 * is posted as window messages to the program's windows, so it does not depend on desktop focus;
 * only PressKeys goes through SendInput. Every wait polls a condition through WaitUntil until a
 * deadline. ReadMenu loads a probe DLL into the program with a remote thread and reads the menu
 * back as text lines.
 */
#include "Driver.h"

#include <tlhelp32.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "ProbeProtocol.h"

namespace keldo::e2e {
namespace {

// A dialog counts as a message box only when it has a child with this id, and that child's text is
// the box's message.
constexpr int kMessageBoxTextId = 0xFFFF;
// The file dialogs' name box is searched for by this id among all descendants, since it may be
// nested.
constexpr int kFileNameBoxId = 0x47C;

// The buffer starts zeroed, so a failed GetClassNameW yields an empty name.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// Only visible windows owned by pid are kept, in EnumWindows order, so a form the program has
// hidden is not found by WaitForForm.
std::vector<HWND> TopLevelWindowsOf(DWORD pid) {
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{pid, {}};
    ::EnumWindows(
        [](HWND window, LPARAM p) -> BOOL {
            // The Search struct travels through the LPARAM, and returning TRUE keeps the
            // enumeration going over every window.
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid && ::IsWindowVisible(window)) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every descendant of the window with that control id, deepest last.
std::vector<HWND> DescendantsWithId(HWND parent, int id) {
    struct Search {
        int id;
        std::vector<HWND> found;
    } search{id, {}};
    ::EnumChildWindows(
        parent,
        [](HWND window, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            // EnumChildWindows visits all descendants, not only direct children, so nested
            // controls with the same id are collected too.
            if (::GetDlgCtrlID(window) == s->id) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A module of another process, by file name.
BYTE* RemoteModule(DWORD pid, const wchar_t* name) {
    // Both module lists are asked for, and names compare without regard to case; returns nullptr
    // when the snapshot fails or no module matches.
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
    if (snap == INVALID_HANDLE_VALUE) return nullptr;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    BYTE* base = nullptr;
    for (BOOL ok = ::Module32FirstW(snap, &entry); ok; ok = ::Module32NextW(snap, &entry))
        if (::lstrcmpiW(entry.szModule, name) == 0) {
            base = entry.modBaseAddr;
            break;
        }
    ::CloseHandle(snap);
    return base;
}

// Memory in another process, freed when the object goes.
class RemoteBuffer {
public:
    // A failed allocation leaves m_address null, which callers check through Address(); the
    // process handle is borrowed and not closed here.
    RemoteBuffer(HANDLE process, std::size_t size)
        : m_process(process), m_address(::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE,
                                                           PAGE_READWRITE)) {}
    ~RemoteBuffer() {
        if (m_address) ::VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
    }
    void* Address() const { return m_address; }

private:
    HANDLE m_process;
    void* m_address;
};

// The function runs in the other process with parameter as its one argument; false when no thread
// could be made or it had not ended within ten seconds. Its return value is not read.
bool RunRemote(HANDLE process, void* function, void* parameter) {
    HANDLE thread = ::CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(function),
                                         parameter, 0, nullptr);
    if (!thread) return false;
    const bool done = ::WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
    ::CloseHandle(thread);
    return done;
}

}  // namespace

// Tests skip when the DISPLAY variable is not set at all.
bool HaveDisplay() { return ::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

// KELDO.exe and the probe DLL are looked up next to the running test executable; n is the length
// GetModuleFileNameW wrote.
std::filesystem::path BuildFolder() {
    wchar_t exe[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return std::filesystem::path(std::wstring(exe, n)).parent_path();
}

// The condition is checked before the deadline, so a true condition returns at once even with a
// zero timeout, and it gets one last check after the deadline passes; a 100 ms timeout gives about
// eight checks 15 ms apart.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        ::Sleep(15);
    }
}

// The first call measures the byte count and the second fills it; L"ゲーム" is three wide characters
// but six bytes in code page 932.
std::string ToCp932(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// ----------------------------------------------------------- ProgramFolder

ProgramFolder::ProgramFolder() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    wchar_t longTemp[MAX_PATH];
    // If the long form cannot be had, the temp path is used as given.
    if (::GetLongPathNameW(temp, longTemp, MAX_PATH) == 0) ::lstrcpynW(longTemp, temp, MAX_PATH);
    // The process id and counter keep folder names apart between runs and within one; the second
    // folder of process 4120 ends in "-4120-2-改造ツール".
    static int counter = 0;
    m_path = std::filesystem::path(longTemp) / (L"keldo-e2e-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                                std::to_wstring(++counter) + L"-改造ツール");
    std::filesystem::create_directories(m_path);
    // Each test runs its own copy, and copy_file throws on failure, which fails the fixture's
    // setup.
    std::filesystem::copy_file(BuildFolder() / L"KELDO.exe", Exe());
}

ProgramFolder::~ProgramFolder() {
    std::error_code ec;
    // The error_code overload keeps a leftover file from throwing out of the destructor, so
    // removal is best effort.
    std::filesystem::remove_all(m_path, ec);
}

// Binary mode writes the bytes unchanged, so CP932 text with \r\n stays as given.
void ProgramFolder::WriteFile(const std::wstring& name, const std::string& bytes) const {
    std::ofstream out(m_path / name, std::ios::binary);
    out << bytes;
}

// nullopt when the file cannot be opened, which tests use to check that a name was not written.
std::optional<std::string> ProgramFolder::ReadFile(const std::wstring& name) const {
    std::ifstream in(m_path / name, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

// ------------------------------------------------------------------- Keldo

Keldo::Keldo(const std::filesystem::path& exe, const std::wstring& arguments) {
    // The executable's path is quoted as the first token, and any arguments follow after one
    // space.
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    const std::wstring folder = exe.parent_path().wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // On failure m_pi is zeroed so every later method sees a null process; on success the program
    // runs in its own folder and gets up to ten seconds to become idle for input.
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &m_pi))
        m_pi = {};
    else
        ::WaitForInputIdle(m_pi.hProcess, 10000);
}

Keldo::~Keldo() {
    if (!m_pi.hProcess) return;
    if (Running()) {
        // A test that failed half-way leaves the program up; it goes with the test.
        ::TerminateProcess(m_pi.hProcess, 99);
        ::WaitForSingleObject(m_pi.hProcess, 10000);
    }
    ::CloseHandle(m_pi.hThread);
    ::CloseHandle(m_pi.hProcess);
}

bool Keldo::Running() const {
    // A zero wait times out only while the process is still running.
    return m_pi.hProcess && ::WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT;
}

// nullopt both when no process was started and when it is still running after the timeout.
std::optional<DWORD> Keldo::WaitForExit(std::chrono::milliseconds timeout) {
    if (!m_pi.hProcess) return std::nullopt;
    if (::WaitForSingleObject(m_pi.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(m_pi.hProcess, &code);
    return code;
}

// Returns null on timeout; only visible windows carrying the matching KeldoFormId property count.
HWND Keldo::WaitForForm(int formId, std::chrono::milliseconds timeout) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND w : TopLevelWindowsOf(Pid()))
                if (reinterpret_cast<INT_PTR>(::GetPropW(w, L"KeldoFormId")) == formId) {
                    found = w;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

std::vector<HWND> Keldo::Dialogs() const {
    std::vector<HWND> dialogs;
    for (HWND w : TopLevelWindowsOf(Pid()))
        if (ClassOf(w) == L"#32770") dialogs.push_back(w);
    return dialogs;
}

// The first visible dialog whose caption equals title exactly, or null on timeout.
HWND Keldo::WaitForDialog(const std::wstring& title, std::chrono::milliseconds timeout) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND w : Dialogs())
                if (TextOf(w) == title) {
                    found = w;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

// File dialogs lack the text child and are passed over; title is the box's caption and text its
// message.
std::optional<MessageBoxSeen> Keldo::WaitForMessageBox(std::chrono::milliseconds timeout) {
    std::optional<MessageBoxSeen> seen;
    WaitUntil(
        [&] {
            for (HWND w : Dialogs()) {
                const HWND text = ::GetDlgItem(w, kMessageBoxTextId);
                if (!text) continue;
                seen = MessageBoxSeen{w, TextOf(w), TextOf(text)};
                return true;
            }
            return false;
        },
        timeout);
    return seen;
}

std::vector<MenuEntry> Keldo::ReadMenu(HWND form) {
    std::vector<MenuEntry> entries;
    const std::filesystem::path dll = BuildFolder() / L"keldo_e2e_probe.dll";
    HANDLE process = m_pi.hProcess;

    // Load the probe into the program (once): LoadLibraryW run by a remote thread.
    if (!RemoteModule(Pid(), L"keldo_e2e_probe.dll")) {
        // The byte count includes the terminator so LoadLibraryW in the program reads a complete
        // string.
        const std::wstring path = dll.wstring();
        const std::size_t bytes = (path.size() + 1) * sizeof(wchar_t);
        RemoteBuffer buffer(process, bytes);
        if (!buffer.Address() || !::WriteProcessMemory(process, buffer.Address(), path.c_str(), bytes, nullptr))
            return entries;
        // LoadLibraryW's address in the program is kernel32's base there plus the function's
        // offset within kernel32 here; if the remote base is not found, the local address is used
        // unchanged.
        const HMODULE localKernel = ::GetModuleHandleW(L"kernel32.dll");
        BYTE* remoteKernel = RemoteModule(Pid(), L"kernel32.dll");
        BYTE* loadLibrary = reinterpret_cast<BYTE*>(::GetProcAddress(localKernel, "LoadLibraryW"));
        if (remoteKernel) loadLibrary = remoteKernel + (loadLibrary - reinterpret_cast<BYTE*>(localKernel));
        if (!RunRemote(process, loadLibrary, buffer.Address())) return entries;
    }
    BYTE* remoteProbe = RemoteModule(Pid(), L"keldo_e2e_probe.dll");
    if (!remoteProbe) return entries;

    // The probe's entry sits at the same offset in both copies of the DLL.
    static const HMODULE localProbe = ::LoadLibraryW(dll.c_str());
    if (!localProbe) return entries;
    // The export's offset is taken from the copy loaded into this process.
    const auto offset = reinterpret_cast<BYTE*>(::GetProcAddress(localProbe, kMenuProbeExport)) -
                        reinterpret_cast<BYTE*>(localProbe);

    // The block carries the MenuProbe both ways: the window handle in, the filled text back over
    // the same memory.
    RemoteBuffer block(process, sizeof(MenuProbe));
    auto probe = std::make_unique<MenuProbe>();
    probe->window = reinterpret_cast<ULONG_PTR>(form);
    if (!::WriteProcessMemory(process, block.Address(), probe.get(), sizeof(MenuProbe), nullptr)) return entries;
    if (!RunRemote(process, remoteProbe + offset, block.Address())) return entries;
    if (!::ReadProcessMemory(process, block.Address(), probe.get(), sizeof(MenuProbe), nullptr)) return entries;

    // Each line holds level, id, checked, enabled and caption, and rest + 1 skips one separator
    // after each number; for a line like "1|40|0|1|&Open" that gives level 1, id 40, unchecked,
    // enabled, caption "&Open".
    std::wistringstream lines(probe->text);
    std::wstring line;
    while (std::getline(lines, line)) {
        MenuEntry e;
        wchar_t* rest = line.data();
        e.level = static_cast<int>(std::wcstol(rest, &rest, 10));
        e.id = static_cast<int>(std::wcstol(rest + 1, &rest, 10));
        e.checked = std::wcstol(rest + 1, &rest, 10) != 0;
        e.enabled = std::wcstol(rest + 1, &rest, 10) != 0;
        e.caption = rest + 1;
        entries.push_back(e);
    }
    return entries;
}

// ---------------------------------------------------------------- helpers

std::wstring TextOf(HWND window) {
    // Another process's control text: asked with WM_GETTEXT, which the system carries across.
    wchar_t buf[2048] = {};
    // A hung window or a timeout leaves the zeroed buffer, so the text comes back empty; at most
    // 2047 characters are returned.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, &result);
    return buf;
}

// BM_CLICK is posted, so this returns before the program handles it, and tests wait for the
// effect.
void Click(HWND form, int controlId) { ::PostMessageW(::GetDlgItem(form, controlId), BM_CLICK, 0, 0); }

// The command arrives as from a menu: notification code 0 and no control handle.
void Command(HWND form, int commandId) { ::PostMessageW(form, WM_COMMAND, MAKEWPARAM(commandId, 0), 0); }

void CloseBox(HWND form) { ::PostMessageW(form, WM_CLOSE, 0, 0); }

// Posting IDOK acts as the box's OK button.
void AnswerMessageBox(HWND box) { ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

bool AnswerFileDialog(HWND dialog, const std::wstring& path) {
    // The innermost box of that id is the edit field (ComboBoxEx32 > ComboBox > Edit under Wine).
    HWND edit = nullptr;
    // The last Edit found is kept; without one, the deepest box of that id is used, since
    // DescendantsWithId lists it last.
    for (HWND w : DescendantsWithId(dialog, kFileNameBoxId))
        if (ClassOf(w) == L"Edit") edit = w;
    if (!edit) {
        const auto all = DescendantsWithId(dialog, kFileNameBoxId);
        if (all.empty()) return false;
        edit = all.back();
    }
    // The text is set synchronously before OK is posted, so the dialog has the path when it
    // handles OK.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_ABORTIFHUNG, 5000, &result);
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
}

// The focus of the GUI thread that owns form, which need not be inside form; null if the call
// fails or nothing has focus.
HWND FocusOf(HWND form) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(form, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

namespace {
// Posts to the focused control once there is one (the program sets it after activation).
HWND KeyTarget(HWND form) {
    // After kPatience with no focused control, keys go to the form itself.
    HWND focus = nullptr;
    WaitUntil([&] { return (focus = FocusOf(form)) != nullptr; }, kPatience);
    return focus ? focus : form;
}
}  // namespace

// lParam holds repeat count 1 and the scan code in bits 16–23; key-up also sets the previous-state
// and transition bits.
void PressKey(HWND form, UINT virtualKey) {
    const HWND target = KeyTarget(form);
    const UINT scan = ::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    ::PostMessageW(target, WM_KEYDOWN, virtualKey, static_cast<LPARAM>(1 | (scan << 16)));
    ::PostMessageW(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(1 | (scan << 16) | 0xC0000000u));
}

// One WM_CHAR per UTF-16 unit, all to a target chosen once, so a focus change in mid-text is not
// followed.
void TypeText(HWND form, const std::wstring& text) {
    const HWND target = KeyTarget(form);
    for (const wchar_t c : text) ::PostMessageW(target, WM_CHAR, c, 1);
}

// Keys go down in order and up in reverse, as a chord: {VK_CONTROL, 'S'} gives Ctrl down, S down,
// S up, Ctrl up, sent to whatever has system focus.
void PressKeys(std::initializer_list<WORD> keys) {
    std::vector<INPUT> input;
    for (const WORD key : keys) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        input.push_back(down);
    }
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *key;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(up);
    }
    ::SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

// If the call fails, everything but cbSize stays zero.
GUITHREADINFO InputState(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info);
    return info;
}

void CancelFileDialog(HWND dialog) { ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

RECT ClientRectOf(HWND window) {
    RECT r{};
    ::GetClientRect(window, &r);
    return r;
}

// The window's screen rectangle is mapped into its parent's client coordinates, the RECT being
// treated as its two corner POINTs.
RECT PlaceOf(HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace keldo::e2e
