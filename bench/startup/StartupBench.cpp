// How long KELDO.exe takes to show its first window, against a trivial Win32
// window with one Japanese font (TrivialWindow.cpp), both started by this one
// program, one after the other, under the same (warm) system.
//
//   keldo_startup_bench [RUNS [KELDO]]
//     RUNS   starts of each, 30 by default (after 3 of each not counted)
//     KELDO  the KELDO.exe to time (an earlier build's, to compare); by
//            default the one beside this program
//
// Each run: the clock starts just before CreateProcess and stops when the new
// process has a visible top-level window; then the process is ended and the
// next one starts. Prints the median and quartiles of each, the ratio of the
// medians (KELDO.exe / trivial window) and the median of the ratios of each
// start to the trivial start just before it. KELDO.exe runs from a fresh
// folder of its own, so no settings file of another run is read.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Beside(const wchar_t* name) {
    wchar_t exe[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return fs::path(std::wstring(exe, n)).parent_path() / name;
}

bool HasVisibleWindow(DWORD pid) {
    struct Search {
        DWORD pid;
        bool found;
    } search{pid, false};
    ::EnumWindows(
        [](HWND window, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid && ::IsWindowVisible(window)) {
                s->found = true;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Milliseconds from the start of the process to its first visible window; -1 when none came.
double TimeToFirstWindow(const fs::path& exe) {
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    const std::wstring folder = exe.parent_path().wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const auto start = Clock::now();
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
        return -1;
    double ms = -1;
    const auto giveUp = start + std::chrono::seconds(20);
    while (Clock::now() < giveUp) {
        if (HasVisibleWindow(pi.dwProcessId)) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        if (::WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) break;  // ended without a window
    }
    ::TerminateProcess(pi.hProcess, 0);
    ::WaitForSingleObject(pi.hProcess, 10000);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return ms;
}

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, v.size() - 1);
    return v[below] + (v[above] - v[below]) * (at - static_cast<double>(below));
}

void Report(const char* name, const std::vector<double>& v) {
    std::printf("%-16s median %6.1f ms   quartiles %6.1f .. %6.1f ms   min %6.1f  max %6.1f\n", name,
                Quantile(v, 0.5), Quantile(v, 0.25), Quantile(v, 0.75), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 30;
    const fs::path trivial = Beside(L"keldo_trivial_window.exe");
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const fs::path folder = fs::path(temp) / (L"keldo-startup-" + std::to_wstring(::GetCurrentProcessId()));
    fs::create_directories(folder);
    const fs::path keldo = folder / L"KELDO.exe";
    fs::copy_file(argc > 2 ? fs::path(argv[2]) : Beside(L"KELDO.exe"), keldo, fs::copy_options::overwrite_existing);

    // The first starts load the system's files into the cache and start its
    // helper processes; they are not counted.
    for (int i = 0; i < 3; ++i) {
        TimeToFirstWindow(trivial);
        TimeToFirstWindow(keldo);
    }
    std::vector<double> baseline, subject;
    for (int i = 0; i < runs; ++i) {
        const double b = TimeToFirstWindow(trivial);
        const double s = TimeToFirstWindow(keldo);
        if (b < 0 || s < 0) {
            std::fprintf(stderr, "run %d: a program showed no window (trivial %.1f, KELDO %.1f)\n", i + 1, b, s);
            return 1;
        }
        baseline.push_back(b);
        subject.push_back(s);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);

    std::printf("time to the first visible window, %d starts of each, alternating\n", runs);
    Report("trivial window", baseline);
    Report("KELDO.exe", subject);
    std::printf("ratio of the medians (KELDO.exe / trivial window): %.2f   (goal <= 1.5)\n",
                Quantile(subject, 0.5) / Quantile(baseline, 0.5));
    // Each start against the trivial one just before it: the two met the same
    // load of the machine, so this one moves less when others are busy.
    std::vector<double> paired;
    for (std::size_t i = 0; i < subject.size(); ++i) paired.push_back(subject[i] / baseline[i]);
    std::printf("median of the ratios start by start: %.2f   (quartiles %.2f .. %.2f)\n", Quantile(paired, 0.5),
                Quantile(paired, 0.25), Quantile(paired, 0.75));
    return 0;
}
