// Composed messages that several windows show the same way.
#pragma once
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "resources/Message.h"
#include "ui/Controls.h"

namespace keldo {

// "不明なエラーが発生しました" CR LF "エラー番号 " n, titled "不明なエラー".
std::string UnknownErrorText(int number);

// The usual report of a run-time error in an event handler: 53 gives
// "ファイルが存在しません"/"読み込みエラー", every other number the unknown-error box.
// With silent75 (the loader, the start-up step) error 75 shows nothing.
void ShowRunTimeError(ui::Dialogs& dialogs, ui::Form* owner, int number, bool silent75);

// Shows the boxes one after another, owned by owner.
void ShowMessages(ui::Dialogs& dialogs, ui::Form* owner, const std::vector<Message>& messages);

// The number the general error message gives an exception that no handler
// expected: a run-time error keeps its own, exhausted memory is 7 and
// anything else 51 (an internal error).
int UnexpectedErrorNumber(const std::exception_ptr& error) noexcept;

// The one guard every event handler and the start-up run inside: the end of
// the program travels on (ProgramEnded); any other exception stops here and
// shows the general error message with its number, so the program goes on.
void RunGuarded(ui::Dialogs& dialogs, ui::Form* owner, const std::function<void()>& handler);

}  // namespace keldo
