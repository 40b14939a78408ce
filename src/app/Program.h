// The running program: owns every window, creates the windows other than the
// main window on first use and destroys them when they are unloaded.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "authoring/frmCodeEdit.h"
#include "codefile/DclKeldo.h"
#include "platform/Services.h"
#include "app/Navigator.h"
#include "shell/frmKeldo.h"
#include "ui/Controls.h"
#include "rewrite/frmFileEdit.h"
#include "rewrite/frmMemEdit.h"
#include "rewrite/frmRegEdit.h"

namespace keldo {

class Program : public Navigator {
public:
    // The services outlive the program.
    Program(ui::Toolkit& toolkit, platform::Services services);
    ~Program() override;

    // Creates the main window and runs its start-up step; false when the
    // program ended during start-up (a second copy). A code file given (a full
    // path) is opened when the main window first becomes active.
    bool Start(const std::string& codeFile = {});
    // Only creates the main window, without its start-up step (no settings
    // file, no running-copy check): the command line drives the loader alone.
    void CreateMainWindow();

    frmKeldo& Keldo() { return *m_keldo; }
    // A window, created on first touch (its load step runs then).
    template <class W>
    W& Window() {
        return *static_cast<W*>(Load(W::kFormId).window.get());
    }
    // A window as it is now, without creating it (nullptr when not loaded).
    template <class W>
    W* IfLoaded() {
        const auto it = m_windows.find(W::kFormId);
        return it == m_windows.end() ? nullptr : static_cast<W*>(it->second.window.get());
    }
    // Destroys the windows unloaded so far. Only where no handler of any
    // window runs (between two messages of the message loop): a window is
    // unloaded inside its own handlers, which go on after it.
    void CollectUnloaded() { m_unloaded.clear(); }

    // Navigator
    ui::Toolkit& Toolkit() override { return m_toolkit; }
    ui::Form& MainForm() override { return m_keldo->Form(); }
    bool FileBackupOption() override { return m_keldo->mnuFileBackup->Checked(); }
    std::string ProgramFolder() override;
    platform::Services& Services() override { return m_services; }
    const DclKeldo::CodeFile& LoadedCodeFile() override { return m_codeFile; }
    void ShowWindow(int formId) override;
    void ShowRewriteWindow(DclKeldo::CodeFile file) override;
    void UnloadRewriteWindows() override;
    void BackToMain(int formId) override;
    std::int16_t CodeEditKind() override { return m_codeEditKind; }
    void SetCodeEditKind(std::int16_t kind) override { m_codeEditKind = kind; }
    [[noreturn]] void EndProgram() override;

    // Keeps the code file as the loaded one and puts what the interpreter set
    // into the rewrite windows it touched (making each, so its load step runs
    // first), without showing any.
    void RewriteWindowsFill(DclKeldo::CodeFile file);

private:
    // One loaded window, whatever its class.
    struct Loaded {
        std::shared_ptr<void> window;
        ui::Form* form = nullptr;
    };
    template <class... W>
    void Know();
    Loaded& Load(int formId);
    void Unload(int formId);

    ui::Toolkit& m_toolkit;
    platform::Services m_services;
    DclKeldo::CodeFile m_codeFile;
    std::unique_ptr<frmKeldo> m_keldo;
    std::map<int, std::function<Loaded(Navigator&)>> m_makers;  // how to make each window, by form id
    std::map<int, Loaded> m_windows;
    std::int16_t m_codeEditKind = 0;
    // Unloaded windows wait here until no handler of theirs is running.
    std::vector<std::shared_ptr<void>> m_unloaded;
};

}  // namespace keldo
