// The running program: owns every window, creates the rewrite windows on first
// use and destroys them when they are unloaded.
#pragma once
#include <memory>
#include <vector>

#include "codefile/DclKeldo.h"
#include "shell/Navigator.h"
#include "shell/frmKeldo.h"
#include "windows/frmFileEdit.h"
#include "windows/frmMemEdit.h"
#include "windows/frmRegEdit.h"

namespace keldo {

class Program : public Navigator, public DclKeldo::RewriteWindows {
public:
    explicit Program(ui::Toolkit& toolkit);
    ~Program() override;

    // Creates the main window and runs its start-up step; false when the
    // program ended during start-up (a second copy).
    bool Start();
    // Only creates the main window, without its start-up step (no settings
    // file, no running-copy check): the command line drives the loader alone.
    void CreateMainWindow();

    frmKeldo& Keldo() { return *m_keldo; }
    // The rewrite windows, created on first touch (their load step runs then).
    frmFileEdit& FileEdit();
    frmMemEdit& MemEdit();
    frmRegEdit& RegEdit();
    // The windows as they are now, without creating them (nullptr when not loaded).
    frmFileEdit* FileEditIfLoaded() { return m_fileEdit.get(); }
    frmMemEdit* MemEditIfLoaded() { return m_memEdit.get(); }
    frmRegEdit* RegEditIfLoaded() { return m_regEdit.get(); }
    // Destroys the windows that were unloaded inside their own handlers.
    void CollectUnloaded() { m_unloaded.clear(); }

    // Navigator
    ui::Toolkit& Toolkit() override { return m_toolkit; }
    ui::Form& MainForm() override { return m_keldo->Form(); }
    bool FileBackupOption() override { return m_keldo->mnuFileBackup->Checked(); }
    std::string ProgramFolder() override;
    DclKeldo::RewriteWindows& RewriteTargets() override { return *this; }
    void ShowRewriteWindow(int targetKind) override;
    void UnloadRewriteWindows() override;
    void BackToMain(int targetKind) override;
    [[noreturn]] void EndProgram() override;

    // RewriteWindows
    void SetSavFileName(const std::string& caption) override;
    void SetSavFilePath(const std::string& text) override;
    void SetSavFilePathEnabled(bool enabled) override;
    void SetCodeSearchEnabled(bool enabled) override;
    void SetTimerInterval(long long milliseconds) override;
    void SetProcessName(const std::string& caption) override;
    void SetRegistryKey(const std::string& caption) override;

private:
    template <class W>
    void Unload(std::unique_ptr<W>& window);
    ui::Toolkit& m_toolkit;
    std::unique_ptr<frmKeldo> m_keldo;
    std::unique_ptr<frmFileEdit> m_fileEdit;
    std::unique_ptr<frmMemEdit> m_memEdit;
    std::unique_ptr<frmRegEdit> m_regEdit;
    // Unloaded windows wait here until no handler of theirs is running.
    std::vector<std::shared_ptr<void>> m_unloaded;
};

}  // namespace keldo
