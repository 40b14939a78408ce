// The in-memory controls behave as the windows do where the forms rely on it:
// Tab order past hidden and disabled controls, frames that hide their option
// buttons, and a maximum length that stops typing but not the program.
#include <gtest/gtest.h>

#include "ui/headless/Headless.h"

namespace keldo::ui::headless {
namespace {

TEST(HeadlessControls, TabMovesToTheNextShownEnabledControlAndWrapsAround) {
    HeadlessToolkit tk;
    auto form = tk.CreateForm(1, 5000, 5000);
    auto& a = form->AddTextBox(10, {});
    auto& hidden = form->AddTextBox(11, {});
    auto& disabled = form->AddTextBox(12, {});
    form->AddLabel(13, {});
    auto& b = form->AddTextBox(14, {});
    auto& frame = form->AddFrame(20, {});
    auto& option = form->AddOptionButton(21, {}, &frame);
    hidden.SetVisible(false);
    disabled.SetEnabled(false);
    option.SetValue(true);
    auto& f = dynamic_cast<HeadlessForm&>(*form);

    a.SetFocus();
    f.SendTabKey();
    EXPECT_TRUE(b.HasFocus());
    EXPECT_FALSE(a.HasFocus());
    f.SendTabKey();
    EXPECT_EQ(f.Focused(), &option) << "the selected option of a group takes the focus";
    frame.SetVisible(false);
    EXPECT_FALSE(option.Visible()) << "a hidden frame hides its options";
    b.SetFocus();
    f.SendTabKey();
    EXPECT_TRUE(a.HasFocus()) << "past the last control the focus goes round to the first";
}

TEST(HeadlessControls, MaximumLengthStopsTypingAndEnterIsAKeyPress) {
    HeadlessToolkit tk;
    auto form = tk.CreateForm(1, 5000, 5000);
    auto& rate = dynamic_cast<HTextBox&>(form->AddTextBox(10, {}, {.maxLength = 2}));
    auto& code = dynamic_cast<HTextBox&>(form->AddTextBox(11, {}, {.multiLine = true}));
    std::vector<int> keys;
    rate.onKeyPress = [&](int* key) { keys.push_back(*key); };
    rate.Type("1５3\r");
    EXPECT_EQ(rate.Text(), "1５") << "two characters, not two bytes";
    EXPECT_EQ(keys, (std::vector<int>{'1', 0xFF15, '3', 13}));
    rate.SetText("100");
    EXPECT_EQ(rate.Text(), "100") << "the program may set a longer text";
    code.Type("a\rb");
    EXPECT_EQ(code.Text(), "a\r\nb");
}

}  // namespace
}  // namespace keldo::ui::headless
