#pragma once
// The records this program keeps on the machine: one database for the
// machine-wide keys and one per user account, so that nothing of one user is
// ever read while another is signed in.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "account/kv_store.h"

namespace sm::account {

// Record keys.
std::string deviceCopyKey(const std::string& userId);  // "shelf-mates-v2:" + id
std::string tourKey(const std::string& userId);        // "shelf-mates-tour:" + id
inline constexpr const char* kLegacyKey = "shelf-mates-v1";
inline constexpr const char* kLegacyImportedKey = "shelf-mates-v1-imported";

// True for the account ids the backend hands out (a UUID), the only ones that
// may name a file.
bool isAccountId(const std::string& id);

class DeviceStore {
 public:
  explicit DeviceStore(std::filesystem::path dir);

  // Machine-wide keys: the legacy record and the login-start flag
  // (platform::kAutostartSetKey).
  KvStore& machine();
  // The database of one account; an id that is not an account id gets a
  // closed store (every read empty, every write dropped).
  KvStore& user(const std::string& userId);

  const std::filesystem::path& dir() const { return dir_; }

 private:
  void ensureDir(const std::filesystem::path& d);

  std::filesystem::path dir_;
  std::unique_ptr<KvStore> machine_;
  std::map<std::string, std::unique_ptr<KvStore>> users_;
  std::unique_ptr<KvStore> closed_;
};

}  // namespace sm::account
