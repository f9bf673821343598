#pragma once
// Secrets on Linux: the system keyring when a Secret Service answers, else a
// file only the user can read.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/dispatch.h"
#include "base/worker.h"
#include "platform/secret_store.h"

namespace sm::platform {

// The keyring (libsecret) when a Secret Service is running with its default
// collection unlocked, else a private file. Keyring calls go over D-Bus, so
// every operation runs on a worker thread. At login the program often starts
// before the keyring is unlocked: a secret that went to the file is moved
// into the keyring once it answers (checked after 1 s, then less and less
// often, at least every kKeyringRecheckMax), and the file is removed.
inline constexpr std::chrono::milliseconds kKeyringRecheckFirst{1000};
inline constexpr std::chrono::milliseconds kKeyringRecheckMax{60000};

class KeyringStore : public SecretStore {
 public:
  // `fileDir`: where the fallback file goes (created 0700).
  KeyringStore(Dispatcher& mainThread, std::filesystem::path fileDir);
  ~KeyringStore() override;  // finishes queued writes first

  void load(const std::string& key, std::function<void(std::optional<std::string>)> done) override;
  void store(const std::string& key, const std::string& text) override;
  void clear(const std::string& key) override;

  // The fallback file of a key (its name reduced to safe characters).
  std::filesystem::path fileFor(const std::string& key) const;

 private:
  bool keyringUsable() const;
  std::optional<std::string> keyringLoad(const std::string& key);
  bool keyringStore(const std::string& key, const std::string& text);
  void keyringClear(const std::string& key);
  std::optional<std::string> fileLoad(const std::string& key);
  bool fileStore(const std::string& key, const std::string& text);
  void fileClear(const std::string& key);
  // Worker thread: moves file secrets into the keyring if it answers now.
  void moveToKeyring();

  Dispatcher& mainThread_;
  std::filesystem::path dir_;
  std::set<std::string> inFile_;  // keys whose secret waits in a file (worker only)
  std::chrono::milliseconds recheck_ = kKeyringRecheckFirst;
  Worker worker_;  // last: stopped before the state its jobs use
};

}  // namespace sm::platform
