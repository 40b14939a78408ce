/*
 * Turns error numbers and exceptions into the message boxes the windows share. It also wraps each
 * event handler so that an unexpected exception becomes one general error box, while the end of
 * the program still passes through.
 */
#include "ui/Messages.h"

#include <new>

#include "base/KeldoError.h"
#include "resources/Strings.h"

namespace keldo {

std::string UnknownErrorText(int number) { return UnknownErrorMessage(number).text; }

void ShowRunTimeError(ui::Dialogs& dialogs, ui::Form* owner, int number, bool silent75) {
    // When RunTimeErrorMessage yields no message, no box is shown at all.
    if (const auto m = RunTimeErrorMessage(number, silent75)) dialogs.MessageBox(owner, m->text, m->title, m->icon);
}

void ShowMessages(ui::Dialogs& dialogs, ui::Form* owner, const std::vector<Message>& messages) {
    for (const Message& m : messages) dialogs.MessageBox(owner, m.text, m.title, m.icon);
}

int UnexpectedErrorNumber(const std::exception_ptr& error) noexcept {
    // Rethrowing is how the type behind an exception_ptr is tested; every branch returns a number,
    // so nothing escapes the noexcept.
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
        // ProgramEnded must reach whoever ends the program; swallowing it here would let later
        // handlers run.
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
