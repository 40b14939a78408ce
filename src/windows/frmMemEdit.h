// The memory rewrite window: the target process and the run that writes its
// memory once, after a delay, or again at the timer's interval.
#pragma once
#include <memory>
#include <string>

#include "engine/MemoryWrite.h"
#include "ui/ControlIds.h"
#include "ui/Controls.h"

namespace keldo {

class Navigator;

class frmMemEdit {
public:
    static constexpr int kFormId = ids::kFormMemEdit;
    explicit frmMemEdit(Navigator& nav);
    ui::Form& Form() { return *m_form; }
    void Form_Load();
    void cmdMemoryEdit_Click();
    void Timer1_Timer();
    void cmdBackMain_Click();
    void cmdEnd_Click();

    ui::Button* cmdMemoryEdit = nullptr;
    ui::Button* cmdBackMain = nullptr;
    ui::Button* cmdEnd = nullptr;
    ui::Label* lblProcessName = nullptr;
    ui::Label* Label1 = nullptr;
    ui::Timer* Timer1 = nullptr;

    // How the last pass went (the command line reports it; a failing repeat
    // pass ends the program without a message).
    const EditEngine::MemoryPassOutcome& LastPass() const { return m_lastPass; }

private:
    // One pass over the data lines; the cursor ends at the first line not written.
    int Pass();
    void DelayedRun();
    // A failure the run did not expect: the general message (53 shows nothing).
    void RunFailure(int number);

    Navigator& m_nav;
    EditEngine::MemoryPassOutcome m_lastPass;
    // Set when the window is unloaded, so a wait in progress ends without writing.
    bool m_unloaded = false;
    std::unique_ptr<ui::Form> m_form;
};

}  // namespace keldo
