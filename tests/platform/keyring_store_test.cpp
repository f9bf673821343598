// Secrets on Linux: the keyring, and the private file while it does not
// answer.

#include "platform/linux/keyring_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "queue_dispatcher.h"
#include "temp_dir.h"

namespace sm::platform {
namespace {

using test::QueueDispatcher;
using test::TempDir;

// No session bus: the keyring is out of reach and the file is used.
class NoKeyring {
 public:
  NoKeyring() {
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      unsetenv(name);
    }
  }
  ~NoKeyring() {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

std::optional<std::string> load(KeyringStore& vault, QueueDispatcher& d, const std::string& key) {
  std::optional<std::string> out;
  bool done = false;
  vault.load(key, [&](std::optional<std::string> v) {
    out = v;
    done = true;
  });
  while (!done) d.runPending(5000);
  return out;
}

TEST(KeyringStore, WithoutAKeyringTheSecretGoesToAFileOnlyTheUserCanRead) {
  NoKeyring noKeyring;
  TempDir dir;
  QueueDispatcher dispatcher;
  KeyringStore vault(dispatcher, dir.path() / "shelf-mates");
  const std::string key = "sb-abcd-auth-token";
  EXPECT_FALSE(load(vault, dispatcher, key));
  vault.store(key, R"({"refresh_token":"secret"})");
  EXPECT_EQ(load(vault, dispatcher, key), R"({"refresh_token":"secret"})");

  struct stat st {};
  ASSERT_EQ(::stat(vault.fileFor(key).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir.path() / "shelf-mates").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  vault.clear(key);
  EXPECT_FALSE(load(vault, dispatcher, key));
  EXPECT_FALSE(std::filesystem::exists(vault.fileFor(key)));
  // A key never names a path outside the vault's folder.
  EXPECT_EQ(vault.fileFor("../x/y").parent_path(), dir.path() / "shelf-mates");
}

// Run by with_keyring.sh, which provides a Secret Service of its own.
TEST(KeyringStore, WithAKeyringTheSecretStaysOutOfFiles) {
  if (!std::getenv("SHELF_MATES_KEYRING_TEST")) GTEST_SKIP() << "needs with_keyring.sh";
  TempDir dir;
  QueueDispatcher dispatcher;
  KeyringStore vault(dispatcher, dir.path() / "shelf-mates");
  const std::string key = "sb-abcd-auth-token";
  {
    // A copy left in a file while the keyring was away goes once it is back.
    NoKeyring away;
    vault.store(key, "old");
    EXPECT_EQ(load(vault, dispatcher, key), "old");
  }
  vault.store(key, R"({"refresh_token":"secret"})");
  EXPECT_EQ(load(vault, dispatcher, key), R"({"refresh_token":"secret"})");
  EXPECT_FALSE(std::filesystem::exists(vault.fileFor(key)));
  vault.clear(key);
  EXPECT_FALSE(load(vault, dispatcher, key));
}

// Run by with_keyring.sh. At login the program starts before the keyring
// answers: the session goes to the file, and moves into the keyring by
// itself once the keyring is there, without another store.
TEST(KeyringStore, ASecretWrittenBeforeTheKeyringAnsweredMovesIntoItLater) {
  if (!std::getenv("SHELF_MATES_KEYRING_TEST")) GTEST_SKIP() << "needs with_keyring.sh";
  TempDir dir;
  QueueDispatcher dispatcher;
  KeyringStore vault(dispatcher, dir.path() / "shelf-mates");
  const std::string key = "sb-late-auth-token";
  {
    NoKeyring late;
    vault.store(key, R"({"refresh_token":"early"})");
    EXPECT_EQ(load(vault, dispatcher, key), R"({"refresh_token":"early"})");
    EXPECT_TRUE(std::filesystem::exists(vault.fileFor(key)));
  }
  for (int i = 0; i < 200 && std::filesystem::exists(vault.fileFor(key)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(vault.fileFor(key)));
  EXPECT_EQ(load(vault, dispatcher, key), R"({"refresh_token":"early"})");
  vault.clear(key);
}

// Run by with_keyring.sh --no-keyring: a session bus where no Secret Service
// runs. The vault must not start one (it would prompt for a new keyring).
TEST(KeyringStore, ABusWithoutARunningKeyringMeansTheFile) {
  if (!std::getenv("SHELF_MATES_BUS_ONLY_TEST")) GTEST_SKIP() << "needs with_keyring.sh";
  TempDir dir;
  QueueDispatcher dispatcher;
  KeyringStore vault(dispatcher, dir.path() / "shelf-mates");
  vault.store("sb-abcd-auth-token", "text");
  EXPECT_EQ(load(vault, dispatcher, "sb-abcd-auth-token"), "text");
  EXPECT_TRUE(std::filesystem::exists(vault.fileFor("sb-abcd-auth-token")));
}

}  // namespace
}  // namespace sm::platform
