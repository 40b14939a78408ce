// Composed messages that several windows show the same way.
#pragma once
#include <string>

#include "ui/Controls.h"

namespace keldo {

// "不明なエラーが発生しました" CR LF "エラー番号 " n, titled "不明なエラー".
std::string UnknownErrorText(int number);

// The usual report of a run-time error in an event handler: 53 gives
// "ファイルが存在しません"/"読み込みエラー", every other number the unknown-error box.
// With silent75 (the loader, the start-up step) error 75 shows nothing.
void ShowRunTimeError(ui::Dialogs& dialogs, ui::Form* owner, int number, bool silent75);

}  // namespace keldo
