// A device store that is damaged or cannot be written: the account store
// still starts from the account, runs, and keeps the account up to date.

#include <gtest/gtest.h>

#include <fstream>

#include "account/account_store.h"
#include "store_fixture.h"

namespace sm::account::test {
namespace {

// What the account holds before the device store is damaged.
void fillAccount(FakeBackend& backend) {
  backend.put("settings", {{"user_id", kUserA}, {"work", {{"on", false}}}, {"streak_target", 7}});
  backend.put("memos", {{"user_id", kUserA},
                        {"id", "m1"},
                        {"text", "Call the dentist"},
                        {"mode", "once"},
                        {"date", nullptr},
                        {"days", Json::array()},
                        {"times", {"09:00"}},
                        {"enabled", true}});
}

std::filesystem::path userFile(const std::filesystem::path& dir) {
  return dir / "users" / (std::string(kUserA) + ".db");
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A real device copy on disk, then the file cut after its first page (the
// header and schema), so the table's pages are gone.
void truncatedDatabase(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  KvStore(file).put(deviceCopyKey(kUserA), Json{{"target", 30}, {"_dirty", true}}.dump());
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::resize_file(file, 4096);
}

struct Damage {
  const char* name;
  std::function<void(const std::filesystem::path& dir)> apply;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

const Damage kDamage[] = {
    {"not a database",
     [](const auto& dir) { writeFile(userFile(dir), std::string(9000, '\x7f')); }},
    {"database cut short", [](const auto& dir) { truncatedDatabase(userFile(dir)); }},
    {"record torn mid-way",
     [](const auto& dir) {
       std::filesystem::create_directories(dir / "users");
       KvStore(userFile(dir)).put(deviceCopyKey(kUserA), R"({"target":30,"_dirty":true,"memo)");
     }},
    {"record not an object",
     [](const auto& dir) {
       std::filesystem::create_directories(dir / "users");
       KvStore(userFile(dir)).put(deviceCopyKey(kUserA), R"([{"target":30,"_dirty":true}])");
     }},
    // A directory where the file belongs: nothing can be opened or written,
    // as with a full disk or a read-only home.
    {"cannot be opened",
     [](const auto& dir) { std::filesystem::create_directories(userFile(dir)); }},
};

class DamagedDeviceStore : public StoreTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDeviceStore, StartsFromTheAccountAndKeepsItUpToDate) {
  fillAccount(backend);
  GetParam().apply(dir.path());
  make();
  auto r = start();
  ASSERT_TRUE(r && r->ok) << (r ? r->error : "no answer");
  AppState s = normaliseState(r->state, clock.now());
  EXPECT_EQ(s.target, 7);
  EXPECT_FALSE(s.work.on);
  ASSERT_EQ(s.memos.size(), 1u);
  EXPECT_EQ(s.memos[0].text, "Call the dentist");

  // Running on: a change still reaches the account.
  s.target = 12;
  store->save(s);
  loop.advance(kPushDelay);
  settle();
  EXPECT_FALSE(store->pushScheduled() || store->pushing());
  ASSERT_EQ(backend.rows("settings").size(), 1u);
  EXPECT_EQ(backend.rows("settings")[0]["streak_target"], 12);
  EXPECT_EQ(backend.rows("memos").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedDeviceStore, ::testing::ValuesIn(kDamage),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// A device store that opens but refuses every write (a read-only medium):
// the old copy's device fields still count, the account wins for the rest,
// and changes go to the account though the copy cannot follow.
TEST_F(StoreTest, AReadOnlyDeviceStoreStillStartsAndPushes) {
  fillAccount(backend);
  const Millis paused = clock.now() + 600000;
  std::filesystem::create_directories(userFile(dir.path()).parent_path());
  {
    KvStore writable(userFile(dir.path()).parent_path() / "ro.db");
    writable.put(deviceCopyKey(kUserA),
                 Json{{"target", 30}, {"pausedUntil", paused}, {"_dirty", false}}.dump());
  }
  KvStore readOnly(userFile(dir.path()).parent_path() / "ro.db", /*readOnly=*/true);
  AccountStore ro(
      kUserA, {backend, readOnly, device.machine(), clock, loop, log, nullptr, "Europe/Berlin"});
  std::optional<StartResult> r;
  ro.start([&](StartResult x) { r = x; });
  settle();
  ASSERT_TRUE(r && r->ok) << (r ? r->error : "no answer");
  AppState s = normaliseState(r->state, clock.now());
  EXPECT_EQ(s.target, 7);
  EXPECT_EQ(s.pausedUntil, paused);

  s.target = 12;
  ro.save(s);
  loop.advance(kPushDelay);
  settle();
  EXPECT_EQ(backend.rows("settings").at(0)["streak_target"], 12);
  EXPECT_FALSE(ro.pushScheduled());
  EXPECT_EQ(Json::parse(*readOnly.get(deviceCopyKey(kUserA)))["target"], 30);
}

// A data folder that cannot be written at start (here a file stands where it
// should be): the program runs from the account and says so; once the folder
// can be written, the copy is, without a restart.
TEST_F(StoreTest, AFolderUnwritableAtStartRecoversWithoutARestart) {
  fillAccount(backend);
  const auto data = dir.path() / "data";
  writeFile(data, "in the way");
  DeviceStore blocked(data);
  std::vector<bool> reports;
  AccountStore one(kUserA, {backend, blocked.user(kUserA), blocked.machine(), clock, loop, log,
                            nullptr, "Europe/Berlin", kStartGrace, nullptr,
                            [&](bool failing) { reports.push_back(failing); }});
  std::optional<StartResult> r;
  one.start([&](StartResult x) { r = x; });
  settle();
  ASSERT_TRUE(r && r->ok);
  AppState s = normaliseState(r->state, clock.now());
  one.save(s);
  EXPECT_EQ(reports, std::vector<bool>{true});

  std::filesystem::remove(data);  // the folder can be made now
  loop.advance(kCopyRetry);
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
  ASSERT_TRUE(blocked.user(kUserA).get(deviceCopyKey(kUserA)));
  EXPECT_EQ(Json::parse(*blocked.user(kUserA).get(deviceCopyKey(kUserA)))["target"], 7);
}

// A disk that fills up while the program runs: the copy already on it stays
// whole, the failure is reported once (for Settings and the tray), the write
// is tried again without waiting for another change, and the report is
// withdrawn once it lands.
TEST_F(StoreTest, AFullDiskIsReportedTriedAgainAndLosesNothingWritten) {
  fillAccount(backend);
  KvStore kv(dir.path() / "full.db");
  std::vector<bool> reports;
  AccountStore one(kUserA,
                   {backend, kv, device.machine(), clock, loop, log, nullptr, "Europe/Berlin",
                    kStartGrace, nullptr, [&](bool failing) { reports.push_back(failing); }});
  std::optional<StartResult> r;
  one.start([&](StartResult x) { r = x; });
  settle();
  ASSERT_TRUE(r && r->ok);
  AppState s = normaliseState(r->state, clock.now());
  one.save(s);
  const auto written = kv.get(deviceCopyKey(kUserA));
  ASSERT_TRUE(written);

  kv.limitPages(1);  // no room beyond what the file holds now
  for (int i = 0; i < 200; ++i)
    s.memos.push_back(normaliseMemo(
        {{"id", "full" + std::to_string(i)}, {"text", std::string(150, 'a' + i % 26)}},
        clock.now()));
  one.save(s);
  EXPECT_EQ(reports, std::vector<bool>{true});
  EXPECT_TRUE(one.copyFailing());
  EXPECT_EQ(log.warnings.back().first, kCopyWarning);
  EXPECT_EQ(kv.get(deviceCopyKey(kUserA)), written) << "the old copy is whole";
  loop.advance(kPushDelay);
  EXPECT_EQ(backend.rows("memos").size(), 200u + 1) << "the account still gets the change";

  kv.limitPages(1 << 20);  // room again
  loop.advance(kCopyRetry);
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
  EXPECT_EQ(Json::parse(*kv.get(deviceCopyKey(kUserA)))["memos"].size(), 201u);
}

}  // namespace
}  // namespace sm::account::test
