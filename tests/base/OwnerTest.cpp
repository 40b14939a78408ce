// The one owner of every handle: closed once when its owner goes, handed on by
// a move without being closed, given up by release.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/Owner.h"

namespace keldo {
namespace {

std::vector<int> g_closed;

struct CountingTraits {
    using Handle = int;
    static Handle Invalid() noexcept { return -1; }
    static bool Valid(Handle h) noexcept { return h >= 0; }
    static void Close(Handle h) noexcept { g_closed.push_back(h); }
};
using Counted = Owner<CountingTraits>;

class OwnerTest : public ::testing::Test {
protected:
    void SetUp() override { g_closed.clear(); }
};

TEST_F(OwnerTest, ClosesOnceWhenItGoesAndNeverWhatIsNone) {
    { Counted a(3); }
    { Counted none; }
    { Counted invalid(-1); }
    EXPECT_EQ(g_closed, std::vector<int>{3});
}

TEST_F(OwnerTest, AMoveHandsTheHandleOnAndAnAssignmentClosesWhatWasHeld) {
    Counted a(1);
    Counted b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), 1);
    EXPECT_TRUE(g_closed.empty()) << "a move closes nothing";
    Counted c(2);
    c = std::move(b);
    EXPECT_EQ(g_closed, std::vector<int>{2}) << "the handle assigned over is closed";
    EXPECT_EQ(c.get(), 1);
    Counted& same = c;
    c = std::move(same);
    EXPECT_EQ(c.get(), 1) << "a move onto itself keeps the handle";
    EXPECT_EQ(g_closed, std::vector<int>{2});
}

TEST_F(OwnerTest, ReleaseGivesUpResetAndPutCloseFirst) {
    Counted a(4);
    EXPECT_EQ(a.release(), 4);
    EXPECT_FALSE(a);
    a.reset(5);
    a.reset(6);
    EXPECT_EQ(g_closed, std::vector<int>{5});
    *a.put() = 7;  // as an out-parameter of a system call fills it
    EXPECT_EQ(g_closed, (std::vector<int>{5, 6}));
    EXPECT_EQ(a.get(), 7);
}

}  // namespace
}  // namespace keldo
