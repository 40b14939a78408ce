// A fresh folder under the Windows temp folder for one test, removed at the
// end with whatever attributes the test left on its files.
#pragma once
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/Wide.h"

namespace keldo::test {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::wstring& name = L"keldo-win-改造") {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        static int counter = 0;
        m_path = std::filesystem::path(temp) /
                 (name + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, ec))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    // A path in the folder as the program spells it: UTF-8 with "\".
    std::string File(const std::wstring& name) const { return win32::Narrow((m_path / name).wstring()); }
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) names.push_back(entry.path().filename());
        return names;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace keldo::test
