/*
 * Drives PageWarmUp with a fake clock, a fake loop and a window that records its calls, and checks
 * when it prepares the window relative to the due moment its callback reports. Tests move time
 * with advance and advanceTo, signal saves with changed(), and count "prepare" calls and callback
 * looks.
 */
#include "shell/page_warm_up.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell_fakes.h"
#include "sim/fake_time.h"

namespace sm::shell {
namespace {

constexpr Millis kSecond = 1000;
constexpr Millis kMinute = 60 * kSecond;

struct PageWarmUpTest : ::testing::Test {
  sim::FakeClock clock{1'700'000'000'000};
  sim::FakeLoop loop{clock};
  test::FakeWindow window;
  Millis due = 0;
  int looks = 0;
  // The callback counts each look and returns whatever due holds, so a test sets the next due
  // moment just by assigning due.
  PageWarmUp warmUp{window, clock, loop, [this] {
                      ++looks;
                      return due;
                    }};

  long prepared() const { return std::count(window.calls.begin(), window.calls.end(), "prepare"); }
};

TEST_F(PageWarmUpTest, PreparesTheWindowAFewSecondsBeforeEachDueMomentAndNotBefore) {
  const Millis start = clock.now();
  due = start + 20 * kMinute;
  warmUp.changed();
  // One millisecond short of the lead time must not prepare, and exactly due minus kLead must.
  loop.advanceTo(due - PageWarmUp::kLead - 1);
  EXPECT_EQ(prepared(), 0);
  loop.advanceTo(due - PageWarmUp::kLead);
  EXPECT_EQ(prepared(), 1);

  // The pop-up came; the next reminder is an hour on.
  loop.advanceTo(due);
  due += kMinute * 60;
  warmUp.changed();
  loop.advanceTo(due - PageWarmUp::kLead - 1);
  EXPECT_EQ(prepared(), 1);
  loop.advanceTo(due);
  EXPECT_EQ(prepared(), 2);
}

TEST_F(PageWarmUpTest, AChangeThatBringsAReminderCloserIsSeenWithinTheSettleTime) {
  due = clock.now() + 3 * 60 * kMinute;
  loop.advance(kMinute);
  due = clock.now() + 2 * kMinute;  // a memo set for two minutes from now
  warmUp.changed();
  loop.advanceTo(due - PageWarmUp::kLead);
  EXPECT_EQ(prepared(), 1);
}

TEST_F(PageWarmUpTest, SavesEverySecondWhileHeldLookAtMostOncePerSettleTime) {
  due = 0;  // nothing due this week
  looks = 0;
  for (int i = 0; i < 600; ++i) {
    loop.advance(kSecond);
    warmUp.changed();
  }
  // Ten minutes of once-a-second saves may look only about once per settle period, within two
  // above or one below that count.
  EXPECT_LE(looks, 600 * kSecond / PageWarmUp::kSettle + 2);
  EXPECT_GE(looks, 600 * kSecond / PageWarmUp::kSettle - 1);
  EXPECT_EQ(prepared(), 0);
}

TEST_F(PageWarmUpTest, AClockSetForwardIsCaughtByTheRegularLook) {
  due = clock.now() + 5 * 60 * kMinute;
  loop.advance(kMinute);
  // The clock jumps to a minute before the due moment; nothing was saved.
  clock.set(due - kMinute);
  // No changed() call follows the clock jump, so only the periodic recheck can find the due moment
  // that is now near.
  loop.advance(PageWarmUp::kRecheck);
  EXPECT_EQ(prepared(), 1);
}

}  // namespace
}  // namespace sm::shell
