// The device store: quiet failures, no torn records, no needless writes, one
// database per account.

#include "account/device_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "account/account_store.h"
#include "account_support.h"
#include "engine/engine.h"
#include "fake_backend.h"
#include "platform/autostart.h"
#include "sim/blank_screens.h"

namespace sm::account::test {
namespace {

// A put whose bytes match what is stored counts no write: the two puts of "one" leave writes() at
// 1, and only the change to "two" brings it to 2.
TEST(KvStore, UnchangedBytesAreNotRewritten) {
  TempDir dir;
  {
    KvStore kv(dir.path() / "a.db");
    EXPECT_TRUE(kv.put("k", "one"));
    EXPECT_TRUE(kv.put("k", "one"));
    EXPECT_EQ(kv.writes(), 1u);
    EXPECT_TRUE(kv.put("k", "two"));
    EXPECT_EQ(kv.writes(), 2u);
  }
  // A fresh handle compares with what the file holds.
  KvStore again(dir.path() / "a.db");
  EXPECT_TRUE(again.put("k", "two"));
  // writes() counts from zero for each handle, so 0 here shows that the new handle compared "two"
  // with what was on disk and did not write it again.
  EXPECT_EQ(again.writes(), 0u);
  EXPECT_EQ(again.get("k"), "two");
}

// A file of 8192 'x' bytes is not a database: get finds nothing, put still succeeds, and the
// damaged file must remain beside the new one under a ".corrupt" suffix.
TEST(KvStore, CorruptFileCountsAsNoRecordAndIsReplaced) {
  TempDir dir;
  auto file = dir.path() / "a.db";
  {
    std::ofstream out(file);
    out << std::string(8192, 'x');
  }
  KvStore kv(file);
  EXPECT_FALSE(kv.get("k"));
  EXPECT_TRUE(kv.put("k", "v"));
  EXPECT_EQ(kv.get("k"), "v");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "a.db.corrupt"));
}

TEST(KvStore, FailedWritesAreDropped) {
  TempDir dir;
  auto file = dir.path() / "a.db";
  KvStore(file).put("k", "old");
  // The second argument opens the file read-only: reads work, but put and remove return false and
  // the stored value stays "old".
  KvStore readOnly(file, true);
  EXPECT_EQ(readOnly.get("k"), "old");
  EXPECT_FALSE(readOnly.put("k", "new"));
  EXPECT_FALSE(readOnly.remove("k"));
  EXPECT_EQ(readOnly.get("k"), "old");

  // A place where no file can be made: nothing is read, nothing is written.
  std::ofstream(dir.path() / "plain-file") << "x";
  // The path runs under a plain file, so no directory and no database can be made there; the
  // handle stays closed.
  KvStore nowhere(dir.path() / "plain-file" / "a.db");
  EXPECT_FALSE(nowhere.isOpen());
  EXPECT_FALSE(nowhere.get("k"));
  EXPECT_FALSE(nowhere.put("k", "v"));
}

// A forked child rewrites a 200000-byte record of one repeated letter until SIGKILL stops it,
// after 20, 27, 34, 41 and 48 ms in the five rounds; each read afterwards must return a record of
// full length made of a single letter.
TEST(KvStore, ACrashMidWriteKeepsAWholeRecord) {
  TempDir dir;
  auto file = dir.path() / "a.db";
  const std::string big(200000, 'a');
  KvStore(file).put("k", big);
  for (int round = 0; round < 5; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KvStore kv(file);
      // The letter cycles from 'b' to 'z' and back, so every record differs from the last and each
      // put really writes; the loop has no exit.
      for (char c = 'b';; c = c == 'z' ? 'b' : static_cast<char>(c + 1))
        kv.put("k", std::string(200000, c));
    }
    usleep(20000 + round * 7000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    auto v = KvStore(file).get("k");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), big.size());
    // npos means no byte differs from the first, so the record holds only one letter.
    EXPECT_EQ(v->find_first_not_of(v->front()), std::string::npos) << "torn record";
  }
}

// After move, the value is found only under the new key.
TEST(KvStore, MoveIsOneStep) {
  TempDir dir;
  KvStore kv(dir.path() / "a.db");
  kv.put(kLegacyKey, "legacy");
  EXPECT_TRUE(kv.move(kLegacyKey, kLegacyImportedKey));
  EXPECT_FALSE(kv.get(kLegacyKey));
  EXPECT_EQ(kv.get(kLegacyImportedKey), "legacy");
}

TEST(DeviceStore, EachAccountHasItsOwnDatabase) {
  TempDir dir;
  DeviceStore device(dir.path());
  device.user(kUserA).put(deviceCopyKey(kUserA), "A's copy");
  device.user(kUserB).put(deviceCopyKey(kUserB), "B's copy");
  EXPECT_FALSE(device.user(kUserB).get(deviceCopyKey(kUserA)));
  EXPECT_NE(&device.user(kUserA), &device.user(kUserB));
  // Account ids match without regard to case: the upper-cased id returns the very same handle as
  // kUserA.
  std::string upper = kUserA;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(&device.user(upper), &device.user(kUserA));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "users" / (std::string(kUserA) + ".db")));

  // The machine-wide keys live apart from every account.
  device.machine().put(platform::kAutostartSetKey, "1");
  EXPECT_FALSE(device.user(kUserA).get(platform::kAutostartSetKey));

  // An id that is not an account id never names a file.
  for (const char* bad : {"../../etc/passwd", "", "0b8c2f5e-1111-4222-8333-44445555666/",
                          "0b8c2f5e-1111-4222-8333-4444555566667"}) {
    // A rejected id still yields a handle, but one that is never open, and puts on it fail.
    KvStore& kv = device.user(bad);
    EXPECT_FALSE(kv.isOpen()) << bad;
    EXPECT_FALSE(kv.put("k", "v"));
  }
  // Only the two accounts' files exist, so no rejected id made a file.
  std::size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path() / "users"))
    if (e.path().extension() == ".db") ++files;
  EXPECT_EQ(files, 2u);
  // The account file must carry no group or other permission bits.
  EXPECT_EQ(
      std::filesystem::status(dir.path() / "users" / (std::string(kUserA) + ".db")).permissions() &
          (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
      std::filesystem::perms::none);
}

// How often an idle engine makes the device store write: reminders held for
// an hour (paused, or outside working hours at the weekend). Held countdowns
// stand still without being saved, so nothing is written until the hold ends.
TEST(DeviceStore, AnIdleHeldHourWritesNothing) {
  // Local times from atLocal and the store's time zone both resolve in this zone.
  ScopedTz tz("Europe/Berlin");
  struct Case {
    const char* name;
    LocalDate day;
    bool pause;
  } cases[] = {{.name = "paused on a Tuesday", .day = {2024, 3, 5}, .pause = true},
               {.name = "a Saturday outside working hours", .day = {2024, 3, 9}, .pause = false}};
  for (const auto& c : cases) {
    TempDir dir;
    DeviceStore device(dir.path());
    sim::FakeClock clock(atLocal(c.day, 10, 0));
    sim::FakeLoop loop(clock);
    FakeBackend backend(loop);
    RecordingLogger log;
    AccountStore store(kUserA, {backend, device.user(kUserA), device.machine(), clock, loop, log,
                                nullptr, "Europe/Berlin"});
    std::optional<StartResult> started;
    store.start([&](StartResult r) { started = r; });
    // advance(0) runs the work that is due now, so the start callback has fired before the check.
    loop.advance(0);
    ASSERT_TRUE(started && started->ok);
    LocaleText text("en_GB");
    sim::BlankScreens screens;
    sim::BlankShell shell;
    Engine engine(started->state,
                  {clock, loop, text, screens, shell, {[&](const AppState& s) { store.save(s); }}});
    if (c.pause) engine.holds().pauseHour();
    // Writes are counted from one minute in; the next step moves to 3600000 − 60000 − 1000 ms
    // later, so the clock stands at 3599000 ms, one second short of the hour.
    loop.advance(60000);
    std::uint64_t before = device.user(kUserA).writes();
    loop.advance(3600000 - 60000 - 1000);  // to the last second of the pause
    EXPECT_EQ(device.user(kUserA).writes() - before, 0u) << c.name;
  }
}

}  // namespace
}  // namespace sm::account::test
