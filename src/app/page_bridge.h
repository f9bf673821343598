#pragma once
// The page bridge. The page sends small JSON messages through one script
// message handler; each is checked against a fixed list of operations and
// argument types, and anything else is dropped with a warning. The core
// sends the page batches of view operations. docs/view-ops.md lists both;
// docs/bridge.md tells how they travel and what the host adds.

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sm::app {

enum class ArgType { Text, Number, Flag, TextMap };

struct ArgSpec {
  std::string name;
  ArgType type;
  bool required = true;
};

struct MessageSpec {
  std::string kind;  // the message's "t"
  std::vector<ArgSpec> args;
  // Optional arguments of which exactly one must be present.
  std::vector<std::string> exactlyOne = {};
};

// The fixed list of what the page may send.
const std::vector<MessageSpec>& pageMessages();

// The message as a JSON object, or nothing with the reason it was refused.
std::optional<nlohmann::json> checkPageMessage(std::string_view text, std::string& why);

class PageBridge {
 public:
  using Handler = std::function<void(const nlohmann::json& message)>;

  PageBridge() = default;
  explicit PageBridge(std::function<void(const std::string& batchJson)> send);

  // Where batches go, for a bridge made before its page exists.
  void sendTo(std::function<void(const std::string& batchJson)> send);

  // The handler for one kind of message.
  void on(const std::string& kind, Handler handler);

  // One message from the page.
  void receive(std::string_view text);

  // A batch of view operations as a JSON array. Batches wait until the page
  // has announced itself with "ready".
  void send(const std::string& batchJson);
  // The page is (re)loading: hold batches until it is ready again, and drop
  // the old page's word that it went hidden as it goes.
  void pageLoading();

 private:
  void hold(const nlohmann::json& ops);

  std::function<void(const std::string&)> send_;
  std::map<std::string, Handler> handlers_;
  bool ready_ = false;
  bool unloading_ = false;
  nlohmann::json held_ = nlohmann::json::array();
};

}  // namespace sm::app
