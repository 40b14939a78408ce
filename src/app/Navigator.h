// How the windows reach each other: one object of the program knows every
// window, creates the others than the main window on first use, unloads them,
// and ends the program. A window is named by its form id (ui/ControlIds.h).
#pragma once
#include <cstdint>
#include <string>

namespace keldo::ui {
class Toolkit;
class Form;
}  // namespace keldo::ui
namespace keldo::DclKeldo {
struct CodeFile;
}
namespace keldo::platform {
struct Services;
}

namespace keldo {

class Navigator {
public:
    virtual ~Navigator() = default;
    virtual ui::Toolkit& Toolkit() = 0;
    // The main window's form, for message-box ownership and showing it again.
    virtual ui::Form& MainForm() = 0;
    // The check mark of the main window's backup option.
    virtual bool FileBackupOption() = 0;
    // The program's folder (the folder part of the settings file's path, with "\").
    virtual std::string ProgramFolder() = 0;
    // The operating-system services the windows use.
    virtual platform::Services& Services() = 0;

    // The code file the user opened last and a rewrite window shows.
    virtual const DclKeldo::CodeFile& LoadedCodeFile() = 0;
    // Hides the main window and shows the window of that form id, modeless
    // (creating it, and so running its load step, if it is not loaded).
    virtual void ShowWindow(int formId) = 0;
    // Keeps the code file the loader accepted and shows the rewrite window of
    // its target kind, with what the interpreter put into it.
    virtual void ShowRewriteWindow(DclKeldo::CodeFile file) = 0;
    // Unloads every rewrite window still loaded from an earlier, refused load,
    // so a new code file never inherits another file's path or interval.
    virtual void UnloadRewriteWindows() = 0;
    // Shows the main window and unloads the window of that form id.
    virtual void BackToMain(int formId) = 0;
    // CodeEditKind: the authoring kind the edit menu chose last (0 save file,
    // 1 process memory, 2 registry), read by the authoring window.
    virtual std::int16_t CodeEditKind() = 0;
    virtual void SetCodeEditKind(std::int16_t kind) = 0;

    // Unloads the main window (which saves the settings), then ends the program.
    [[noreturn]] virtual void EndProgram() = 0;
};

}  // namespace keldo
