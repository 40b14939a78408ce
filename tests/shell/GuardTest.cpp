// Nothing escapes: an exception no handler expected, thrown from an event
// handler, the start-up step or the creation of the main window, shows the
// general error message with its number, and the program goes on (or, with
// no main window, ends) instead of crashing.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "base/KeldoError.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

using ui::Icon;

struct Thrown {
    const char* what;
    void (*raise)();
    int number;  // shown after "エラー番号 "
};

const Thrown kThrown[] = {
    {"a standard exception", [] { throw std::runtime_error("unexpected"); }, 51},
    {"exhausted memory", [] { throw std::bad_alloc(); }, 7},
    {"a run-time error nobody caught", [] { throw KeldoError(kErrTypeMismatch); }, 13},
    {"something that is no exception class", [] { throw 42; }, 51},
};

void ExpectGeneralError(const ui::headless::RecordedMessage& m, int number) {
    EXPECT_EQ(m.text, "不明なエラーが発生しました\r\nエラー番号 " + std::to_string(number));
    EXPECT_EQ(m.title, "不明なエラー");
    EXPECT_EQ(m.icon, Icon::Exclamation);
}

TEST(Guard, AFailingHandlerShowsTheGeneralErrorAndTheProgramGoesOn) {
    test::TempDir dir;
    test::HeadlessApp app(dir.Path());
    ASSERT_TRUE(app.Start());
    auto& messages = app.Dialogs().messages;
    for (const Thrown& t : kThrown) {
        SCOPED_TRACE(t.what);
        messages.clear();
        app.Main().cmdCodeOpen->onClick = t.raise;
        app.Click(app.Main().cmdCodeOpen);
        ASSERT_EQ(messages.size(), 1u);
        ExpectGeneralError(messages[0], t.number);
        EXPECT_FALSE(app.toolkit.ended);
        EXPECT_TRUE(app.Main().Form().Visible());
        // The next event is handled as usual.
        app.Click(app.Main().mnuVersion);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].text, "Version 1.31");
    }
}

TEST(Guard, TheEndOfTheProgramStillEndsIt) {
    test::TempDir dir;
    test::HeadlessApp app(dir.Path());
    ASSERT_TRUE(app.Start());
    app.Click(app.Main().cmdEnd);
    EXPECT_TRUE(app.toolkit.ended);
    EXPECT_TRUE(app.Dialogs().messages.empty());
}

// The system's version record fails in a way the start-up step does not expect.
class FailingVersionSystem : public platform::ForwardingSystem {
public:
    FailingVersionSystem() : ForwardingSystem(test::RealServices().system) {}
    int WindowsPlatformId() override { throw std::runtime_error("version record"); }
};

TEST(Guard, AFailingStartUpStepOpensTheWindowAsFarAsItGot) {
    test::TempDir dir;
    FailingVersionSystem system;
    test::HeadlessApp app(dir.Path(), {}, test::ServicesWith{.system = &system});
    ASSERT_TRUE(app.Start());
    ASSERT_EQ(app.Dialogs().messages.size(), 1u);
    ExpectGeneralError(app.Dialogs().messages[0], 51);
    EXPECT_TRUE(app.Main().Form().Visible());
    EXPECT_FALSE(app.toolkit.ended);
    // The window works: the end button still ends the program.
    app.Click(app.Main().cmdEnd);
    EXPECT_TRUE(app.toolkit.ended);
}

// No window can be made at all.
class NoWindowsToolkit : public ui::headless::HeadlessToolkit {
public:
    std::unique_ptr<ui::Form> CreateForm(int, int, int) override { throw std::bad_alloc(); }
};

TEST(Guard, WithoutAMainWindowTheProgramEndsAfterTheMessage) {
    test::TempDir dir;
    test::ProgramFolderSystem system(test::RealServices().system, dir.Path());
    NoWindowsToolkit toolkit;
    Program program(toolkit, test::ServicesWith{.system = &system});
    EXPECT_FALSE(program.Start());
    ASSERT_EQ(toolkit.dialogs.messages.size(), 1u);
    ExpectGeneralError(toolkit.dialogs.messages[0], 7);
}

}  // namespace
}  // namespace keldo
