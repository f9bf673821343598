/*
 * Names the record keys and opens the on-disk databases lazily: one machine-wide file and one file
 * per account id, each created on first use inside directories that get mode 0700 when created
 * here.
 */
#include "account/device_store.h"

#include <sys/stat.h>

#include <cctype>

namespace sm::account {

std::string deviceCopyKey(const std::string& userId) { return "shelf-mates-v2:" + userId; }
std::string tourKey(const std::string& userId) { return "shelf-mates-tour:" + userId; }

bool isAccountId(const std::string& id) {
  // Accepts only 8-4-4-4-12 hex groups, 36 characters with dashes at 8, 13, 18 and 23, in either
  // case.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

DeviceStore::DeviceStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

void DeviceStore::ensureDir(const std::filesystem::path& d) {
  std::error_code ec;
  // Permissions change only when a directory is newly created; failures are ignored here.
  if (std::filesystem::create_directories(d, ec)) ::chmod(d.c_str(), 0700);
}

KvStore& DeviceStore::machine() {
  if (!machine_) {
    ensureDir(dir_);
    machine_ = std::make_unique<KvStore>(dir_ / "device.db");
  }
  return *machine_;
}

KvStore& DeviceStore::user(const std::string& userId) {
  if (!isAccountId(userId)) {
    // Every non-account id shares this one store with no file behind it.
    if (!closed_) closed_ = std::make_unique<KvStore>(std::filesystem::path(), true);
    return *closed_;
  }
  // One spelling per account, whatever case the id came in.
  std::string id = userId;
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto& slot = users_[id];
  if (!slot) {
    ensureDir(dir_ / "users");
    slot = std::make_unique<KvStore>(dir_ / "users" / (id + ".db"));
  }
  return *slot;
}

}  // namespace sm::account
