// Shared fixtures of the native tests: scratch folders with real files, and
// the whole program driven through the in-memory control layer.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/Program.h"
#include "codefile/DclKeldo.h"
#include "platform/Services.h"
#include "support/Services.h"
#include "ui/headless/Headless.h"

namespace keldo::test {

// A code file of the tagged format for the target kind, with these data lines
// (the end mark after them) and nothing else; a test sets the header it needs.
inline DclKeldo::CodeFile CodeFileWith(int kind, const std::vector<std::string>& lines) {
    DclKeldo::CodeFile file;
    file.recognised = {DclKeldo::Format::Tagged, kind};
    for (std::size_t i = 0; i < lines.size(); ++i) file.DataLineTable[i] = lines[i];
    file.DataLineTable[lines.size()] = DclKeldo::kSentinel;
    file.DataLinePos = static_cast<std::int16_t>(lines.size());
    return file;
}

// The system a code file is meant for, with a Windows folder of the test's
// choosing; no document opens and the program is always the only copy.
class TestSystem : public platform::ForwardingSystem {
public:
    TestSystem() : ForwardingSystem(RealServices().system) {}
    int platformId = 2;  // the NT family
    std::string windowsDirectory = "C:\\WINDOWS";
    int WindowsPlatformId() override { return platformId; }
    std::string WindowsDirectory() override { return windowsDirectory; }
    bool ShellOpen(const std::string&) override { return false; }
    bool AcquireSingleInstance() override { return true; }
};

// A fresh folder under the system's temp folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "keldo-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        m_path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The program with its main window up and its folder (where KELDO.CFG lives)
// a scratch folder. The running-copy lock lives in lockDir; by default each
// fixture has a folder of its own, so it starts as the only copy.
class HeadlessApp {
public:
    explicit HeadlessApp(const std::string& programDir, const std::string& lockDir = {},
                         platform::Services services = RealServices())
        : m_system(services.system, programDir) {
        ::setenv("XDG_RUNTIME_DIR", lockDir.empty() ? m_lockDir.Path().c_str() : lockDir.c_str(), 1);
        program = std::make_unique<Program>(
            toolkit, platform::Services{services.files, services.processes, services.registry, m_system});
    }
    const std::string& LockDir() const { return m_lockDir.Path(); }
    // Runs the start-up step (with a code file named on the command line);
    // false when the program ended during it.
    bool Start(const std::string& codeFile = {}) { return program->Start(codeFile); }
    frmKeldo& Main() { return program->Keldo(); }
    ui::headless::HeadlessDialogs& Dialogs() { return toolkit.dialogs; }
    // Clicks a control the way a window would raise the event.
    void Click(ui::Button* b) { toolkit.Raise(b->onClick); }
    void Click(ui::MenuItem* m) { toolkit.Raise(m->onClick); }
    // Opens a code file through the main window's open dialog.
    void OpenCodeFile(const std::string& path) {
        toolkit.dialogs.fileAnswers.push_back(path);
        Click(Main().cmdCodeOpen);
    }

private:
    TempDir m_lockDir;
    ProgramFolderSystem m_system;

public:
    ui::headless::HeadlessToolkit toolkit;
    std::unique_ptr<Program> program;
};

}  // namespace keldo::test
