#include "ui/Messages.h"

#include "base/KeldoError.h"
#include "resources/Strings.h"

namespace keldo {

std::string UnknownErrorText(int number) { return LoadStr(1200) + "\r\n" + LoadStr(1203) + std::to_string(number); }

void ShowRunTimeError(ui::Dialogs& dialogs, ui::Form* owner, int number, bool silent75) {
    if (number == kErrPathAccess && silent75) return;
    if (number == kErrFileNotFound) {
        dialogs.MessageBox(owner, LoadStr(1202), LoadStr(1205), ui::Icon::Exclamation);
        return;
    }
    dialogs.MessageBox(owner, UnknownErrorText(number), LoadStr(1204), ui::Icon::Exclamation);
}

}  // namespace keldo
