#pragma once
// KeyValueStore kept as one small JSON object in a file.

#include <filesystem>

#include "shell/key_value_store.h"

namespace sm::shell {

class FileKeyValueStore : public KeyValueStore {
 public:
  explicit FileKeyValueStore(std::filesystem::path file) : file_(std::move(file)) {}
  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;

 private:
  std::filesystem::path file_;
};

}  // namespace sm::shell
