#pragma once
// The page as the core sees it: batches of view operations in the vocabulary
// of docs/view-ops.md.

#include <nlohmann/json.hpp>
#include <string>

namespace sm::shell {

class PageView {
 public:
  virtual ~PageView() = default;
  // `ops` is a JSON array of view operations, applied in order.
  virtual void apply(const nlohmann::json& ops) = 0;
};

// Builders for the view operations the shell sends.
namespace view {
nlohmann::json text(const std::string& id, const std::string& value);
nlohmann::json cls(const std::string& id, const std::string& name, bool on);
nlohmann::json hidden(const std::string& id, bool value);
nlohmann::json prop(const std::string& id, const std::string& name, bool value);
}  // namespace view

}  // namespace sm::shell
