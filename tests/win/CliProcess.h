// keldo-cli.exe (built beside the test program) run as a real Windows process:
// its standard output, its error output apart, and its exit code.
#pragma once
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace keldo::test {

// exitCode starts at 99, so a run that never started reads as 99 with empty output.
struct CliProcessRun {
    DWORD exitCode = 99;
    std::string out, err;
};

// Runs keldo-cli.exe from the folder of the running test program, with args appended as given, so
// callers quote their own paths.
inline CliProcessRun RunCli(const std::wstring& args) {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path folder = std::filesystem::path(std::wstring(self, n)).parent_path();
    // The error output goes to a file: one pipe read to its end cannot block the other.
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // The process id in the name keeps test programs running at the same time off each other's
    // file.
    const std::filesystem::path errFile =
        std::filesystem::path(temp) / (L"keldo-cli-stderr-" + std::to_wstring(::GetCurrentProcessId()) + L".txt");
    // Inheritable by default, so the child gets both the pipe's write end and the error file.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CliProcessRun run;
    if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0)) return run;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const HANDLE errHandle =
        ::CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = errHandle;
    std::wstring command = L"\"" + (folder / L"keldo-cli.exe").wstring() + L"\" " + args;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    ::CloseHandle(writeEnd);
    // The parent closes its copies of the write end and the error file. ReadFile then ends once
    // the child closes its copies, and the error file can be read back whole.
    if (errHandle != INVALID_HANDLE_VALUE) ::CloseHandle(errHandle);
    if (started) {
        char buf[4096];
        DWORD got = 0;
        while (::ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) run.out.append(buf, got);
        ::WaitForSingleObject(pi.hProcess, 30000);
        ::GetExitCodeProcess(pi.hProcess, &run.exitCode);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::CloseHandle(readEnd);
    {
        // Read only after the child has run, then the file is removed; a failed removal is ignored
        // through ec.
        std::ifstream e(errFile, std::ios::binary);
        run.err.assign(std::istreambuf_iterator<char>(e), {});
    }
    std::error_code ec;
    std::filesystem::remove(errFile, ec);
    return run;
}

}  // namespace keldo::test
