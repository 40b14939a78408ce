// The memory rewrite window: the target process and the run that writes its
// memory once, after a delay, or again at the timer's interval.
#pragma once
#include <memory>
#include <vector>
#include <string>

#include "runs/MemorySession.h"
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

private:
    void Show(const std::vector<Message>& messages);
    // The wait of a delayed run, the window answering meanwhile, then its pass.
    void DelayedRun();
    // The caption says what the window is doing: "MemoryEdit - N秒後に実行"
    // while a delayed run waits, "MemoryEdit - 実行中 (N回)" while the timer
    // repeats, "MemoryEdit" otherwise.
    void ShowState(const std::string& state);

    Navigator& m_nav;
    // The run of the last press: its wait, its passes, its end.
    std::unique_ptr<runs::MemorySession> m_session;
    std::unique_ptr<ui::Form> m_form;
};

}  // namespace keldo
