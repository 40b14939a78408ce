// A message box as the program shows it: text, title and icon, composed from
// the string table. The windows show them; the command line prints them.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace keldo {

enum class MessageIcon { None, Exclamation, Information, Critical };

struct Message {
    std::string text;
    std::string title;
    MessageIcon icon = MessageIcon::Exclamation;
};

// "不明なエラーが発生しました" CR LF "エラー番号 " n, titled "不明なエラー".
Message UnknownErrorMessage(int number);
// The usual report of a run-time error: 53 gives "ファイルが存在しません" /
// "読み込みエラー", every other number the unknown-error box. With silent75
// (the start-up step) error 75 shows nothing.
std::optional<Message> RunTimeErrorMessage(int number, bool silent75);

}  // namespace keldo
