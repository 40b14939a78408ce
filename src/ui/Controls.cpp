/*
 * Holds the helpers declared outside the control classes: whole-text selection by character count,
 * and splitting a filter text into file-dialog pairs.
 */
#include "ui/Controls.h"

#include "base/Utf8.h"

namespace keldo::ui {

void TextSelectAll(TextBox& box) { box.Select(0, static_cast<int>(utf8::Length(box.Text()))); }

void FileDialogRequest::SetFilter(std::string_view filter) {
    filters.clear();
    // Each entry ends at its second bar, or at the text's end if that bar is missing. Text with no
    // bar left is dropped, so "A|*.a|B" gives only {A, *.a}.
    for (std::size_t start = 0; start < filter.size();) {
        const std::size_t bar1 = filter.find('|', start);
        if (bar1 == std::string_view::npos) break;
        std::size_t bar2 = filter.find('|', bar1 + 1);
        if (bar2 == std::string_view::npos) bar2 = filter.size();
        filters.emplace_back(filter.substr(start, bar1 - start), filter.substr(bar1 + 1, bar2 - bar1 - 1));
        start = bar2 + 1;
    }
}

}  // namespace keldo::ui
