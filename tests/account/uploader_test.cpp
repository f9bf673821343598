// The presence uploader: heartbeat rhythm, plan uploads only when the plan's
// text changed.

#include <gtest/gtest.h>

#include "account/presence_uploader.h"
#include "account_support.h"
#include "fake_backend.h"

namespace sm::account::test {
namespace {

// Wires the uploader to a fake backend and loop on a fixed clock. The plan callback reads the
// fixture's `plan` each time it is called, so a test changes what the next upload carries just by
// editing `plan`.
class UploaderTest : public ::testing::Test {
 protected:
  sim::FakeClock clock{1700000000000};
  sim::FakeLoop loop{clock};
  FakeBackend backend{loop};
  RecordingLogger log;
  std::vector<PlanItem> plan = {{"water", "2023-11-14T22:30:00.000Z", "Gulp says:", "Sip sip!"}};
  PresenceUploader uploader{backend, loop, log, [this] { return plan; }};

  // Counts the recorded backend requests whose target equals `rpc`: "seen" for heartbeats and
  // "set_reminders" for plan uploads. Failed requests are recorded too.
  std::size_t count(const std::string& rpc) const {
    std::size_t n = 0;
    for (const auto& r : backend.requests) n += r.target == rpc;
    return n;
  }
};

TEST_F(UploaderTest, StartsWithBothThenKeepsTheirRhythms) {
  uploader.start();
  uploader.start();  // once only
  // A zero advance runs only what start queued for now: one heartbeat and one upload, even though
  // start was called twice.
  loop.advance(0);
  EXPECT_EQ(count("seen"), 1u);
  EXPECT_EQ(count("set_reminders"), 1u);
  // The item goes out with its keys in sorted order, so the expected text is fixed byte for byte.
  EXPECT_EQ(backend.lastPlan.dump(),
            R"([{"body":"Sip sip!","buddy":"water","due_at":"2023-11-14T22:30:00.000Z",)"
            R"("title":"Gulp says:"}])");
  // Six heartbeats after one plan period means five more fell within it, while the plan tick found
  // the same text and sent nothing.
  loop.advance(kPlanPeriod);
  EXPECT_EQ(count("seen"), 6u);
  EXPECT_EQ(count("set_reminders"), 1u) << "an unchanged plan is not sent";
  // Removing the only item changes the plan's text, so the next plan tick uploads an empty array.
  plan.erase(plan.begin());
  loop.advance(kPlanPeriod);
  EXPECT_EQ(count("set_reminders"), 2u);
  EXPECT_EQ(backend.lastPlan, Json::array());
}

TEST_F(UploaderTest, ABurstOfSavesGivesOneUploadThreeSecondsAfterTheFirst) {
  uploader.start();
  loop.advance(0);
  backend.clearLog();
  plan[0].body = "Another sip";
  // Ten calls 250 ms apart cover 2500 ms, and none of them uploads during the burst.
  for (int i = 0; i < 10; ++i) {
    uploader.planSoon();
    loop.advance(250);
  }
  EXPECT_EQ(count("set_reminders"), 0u);
  // This brings the total to kPlanSoonDelay after the first call, and the single upload goes then.
  // The delay counts from the first call of the burst, not the last.
  loop.advance(kPlanSoonDelay - 2500);
  EXPECT_EQ(count("set_reminders"), 1u);
  // The later calls started no timers of their own, so ten more seconds bring no second upload.
  loop.advance(10000);
  EXPECT_EQ(count("set_reminders"), 1u);
}

TEST_F(UploaderTest, AFailedUploadIsSentAgainAtTheNextTrigger) {
  backend.down = true;
  uploader.start();
  loop.advance(0);
  // Both the start heartbeat and the start upload fail, and each logs its own warning in that
  // order.
  ASSERT_EQ(log.warnings.size(), 2u);
  EXPECT_EQ(log.warnings[0].first, kHeartbeatWarning);
  EXPECT_EQ(log.warnings[1].first, kPlanWarning);
  backend.down = false;
  uploader.visibilityChanged(false);  // hidden: upload, unchanged plan or not
  loop.advance(0);
  // Two uploads: the failed one from start and the one the hidden window just sent.
  EXPECT_EQ(count("set_reminders"), 2u);
  // A repeated hidden report uploads nothing more, and the shown report adds only a heartbeat, as
  // the counts below show.
  uploader.visibilityChanged(false);
  uploader.visibilityChanged(true);  // shown: a heartbeat
  loop.advance(0);
  EXPECT_EQ(count("set_reminders"), 2u);
  EXPECT_EQ(count("seen"), 2u);
}

// A memo holding a NUL must not stop the plan: the database cannot keep the
// character, so the plan goes without it.
TEST_F(UploaderTest, APlanWithANulInAMemoStillGoes) {
  // The body is four bytes with an embedded NUL. The length-taking std::string constructor keeps
  // the NUL, where a plain literal would end at it.
  plan = {{"memo", "2023-11-14T22:30:00.000Z", "Memo says:", std::string("Te\0a", 4)}};
  // Called directly without start, so this is the only request made.
  uploader.uploadPlan();
  loop.advance(0);
  ASSERT_EQ(backend.lastPlan.size(), 1u);
  EXPECT_EQ(backend.lastPlan[0]["body"], "Tea");
}

TEST_F(UploaderTest, AHeartbeatAnsweringAgainSaysTheNetworkIsBack) {
  int back = 0;
  // The callback fires only when a heartbeat succeeds after one that failed, not on the first
  // success.
  uploader.onReachable([&] { ++back; });
  uploader.start();
  loop.advance(0);
  EXPECT_EQ(back, 0) << "reachable all along";
  backend.down = true;
  loop.advance(2 * kHeartbeatPeriod);
  EXPECT_EQ(back, 0);
  backend.down = false;
  // The first heartbeat to answer after the failures reports the network back once, and later
  // successes do not repeat it.
  loop.advance(kHeartbeatPeriod);
  EXPECT_EQ(back, 1);
  loop.advance(kHeartbeatPeriod);
  EXPECT_EQ(back, 1);
}

}  // namespace
}  // namespace sm::account::test
