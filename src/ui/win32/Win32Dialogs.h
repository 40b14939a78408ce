// Message boxes and the open/save dialogs, owned by the form that asks.
#pragma once
#include <windows.h>

#include <string>

#include "ui/Controls.h"

namespace keldo::ui::win32 {

class Win32Dialogs : public Dialogs {
public:
    void MessageBox(Form* owner, const std::string& text, const std::string& title, Icon icon) override;
    std::string OpenFile(Form* owner, const FileDialogRequest& request) override;
    std::string SaveFile(Form* owner, const FileDialogRequest& request) override;

private:
    static std::string Run(Form* owner, const FileDialogRequest& request, bool save);
};

}  // namespace keldo::ui::win32
