#include "shell/file_key_value_store.h"

#include <nlohmann/json.hpp>

#include "shell/atomic_file.h"

namespace sm::shell {
namespace {

// A missing or damaged file reads as empty: device storage failures count as
// a missing record.
nlohmann::json load(const std::filesystem::path& file) {
  const auto text = readWholeFile(file);
  if (!text) return nlohmann::json::object();
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  return doc.is_object() ? doc : nlohmann::json::object();
}

}  // namespace

std::optional<std::string> FileKeyValueStore::get(const std::string& key) {
  const auto doc = load(file_);
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void FileKeyValueStore::set(const std::string& key, const std::string& value) {
  auto doc = load(file_);
  doc[key] = value;
  writeFileAtomically(file_, doc.dump(2) + "\n");
}

}  // namespace sm::shell
