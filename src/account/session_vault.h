#pragma once
// Where the signed-in session (with its refresh token, a secret) is kept
// between runs: the system keyring when a Secret Service answers, else a
// file only the user can read.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/dispatch.h"
#include "base/worker.h"

namespace sm::account {

class SessionVault {
 public:
  virtual ~SessionVault() = default;
  // `done` runs on the main thread with the stored text, or nothing.
  virtual void load(const std::string& key,
                    std::function<void(std::optional<std::string>)> done) = 0;
  // Writes and removals happen in the order asked, after any earlier load.
  virtual void store(const std::string& key, const std::string& text) = 0;
  virtual void clear(const std::string& key) = 0;
};

// The keyring (libsecret) when a Secret Service is running with its default
// collection unlocked, else a private file. Keyring calls go over D-Bus, so
// every operation runs on a worker thread. At login the program often starts
// before the keyring is unlocked: a secret that went to the file is moved
// into the keyring once it answers (checked after 1 s, then less and less
// often, at least every kKeyringRecheckMax), and the file is removed.
inline constexpr std::chrono::milliseconds kKeyringRecheckFirst{1000};
inline constexpr std::chrono::milliseconds kKeyringRecheckMax{60000};

class SystemVault : public SessionVault {
 public:
  // `fileDir`: where the fallback file goes (created 0700).
  SystemVault(Dispatcher& dispatcher, std::filesystem::path fileDir);
  ~SystemVault() override;  // finishes queued writes first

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

  Dispatcher& dispatcher_;
  std::filesystem::path dir_;
  std::set<std::string> inFile_;  // keys whose secret waits in a file (worker only)
  std::chrono::milliseconds recheck_ = kKeyringRecheckFirst;
  Worker worker_;  // last: stopped before the state its jobs use
};

}  // namespace sm::account
