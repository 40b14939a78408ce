#include "ui/Messages.h"

#include <new>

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

int UnexpectedErrorNumber(const std::exception_ptr& error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const KeldoError& e) {
        return e.Number();
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    } catch (...) {
        return kErrInternal;
    }
}

void RunGuarded(ui::Dialogs& dialogs, ui::Form* owner, const std::function<void()>& handler) {
    if (!handler) return;
    try {
        handler();
    } catch (const ProgramEnded&) {
        throw;
    } catch (...) {
        const int number = UnexpectedErrorNumber(std::current_exception());
        // Showing the box needs memory and windows too; when even that fails
        // the event is lost, not the program.
        try {
            dialogs.MessageBox(owner, UnknownErrorText(number), LoadStr(1204), ui::Icon::Exclamation);
        } catch (...) {
        }
    }
}

}  // namespace keldo
