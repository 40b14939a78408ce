#include "ui/Controls.h"

#include "base/Utf8.h"

namespace keldo::ui {

void TextSelectAll(TextBox& box) { box.Select(0, static_cast<int>(utf8::Length(box.Text()))); }

}  // namespace keldo::ui
