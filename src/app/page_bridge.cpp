/*
 * Checks each message the page sends against a fixed table and routes the ones that pass to
 * handlers by kind. It also holds outgoing view batches until the page says "ready". receive, send
 * and pageLoading share the ready_ and unloading_ flags. pageLoading clears ready_ and starts
 * holding; the next "ready" flushes everything held as one array before its own handler runs.
 */
#include "app/page_bridge.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"

namespace sm::app {
namespace {

constexpr std::size_t kMaxMessageBytes = 16 * 1024;
constexpr std::size_t kMaxTextLength = 1000;
constexpr std::size_t kMaxMapEntries = 32;

// TextMap runs the Text check on each value, so every key and value is capped at kMaxTextLength
// bytes and the map at kMaxMapEntries entries. A number that is not finite is refused.
bool hasType(const nlohmann::json& v, ArgType type) {
  switch (type) {
    case ArgType::Text:
      return v.is_string() && v.get_ref<const std::string&>().size() <= kMaxTextLength;
    case ArgType::Number:
      return v.is_number() && std::isfinite(v.get<double>());
    case ArgType::Flag:
      return v.is_boolean();
    case ArgType::TextMap:
      if (!v.is_object() || v.size() > kMaxMapEntries) return false;
      for (const auto& [key, value] : v.items())
        if (key.size() > kMaxTextLength || !hasType(value, ArgType::Text)) return false;
      return true;
  }
  return false;
}

}  // namespace

const std::vector<MessageSpec>& pageMessages() {
  using enum ArgType;
  static const std::vector<MessageSpec> list = {
      {"click", {{"data", TextMap}, {"id", Text}}},
      {"change",
       {{"id", Text}, {"data", TextMap}, {"value", Text, false}, {"checked", Flag, false}},
       {"value", "checked"}},
      {"input", {{"id", Text}, {"value", Text}}},
      {"submit", {{"id", Text}}},
      {"key", {{"key", Text}}},
      {"visible", {{"value", Flag}}},
      {"drag", {}},
      {"fonts", {{"ascent", Number}, {"descent", Number}}},
      {"ready", {}},
      {"link", {{"href", Text}}},
      // The host's own.
      {"maximise", {}},
      {"cardSize", {{"height", Number}}},
      {"error", {{"text", Text}}},
      {"quit_app", {}},
  };
  return list;
}

std::optional<nlohmann::json> checkPageMessage(std::string_view text, std::string& why) {
  if (text.size() > kMaxMessageBytes) {
    why = "too long";
    return std::nullopt;
  }
  // With exceptions off, bad JSON parses to a discarded value, which fails the object test below.
  auto msg = nlohmann::json::parse(text, nullptr, false);
  if (!msg.is_object() || !msg.contains("t") || !msg["t"].is_string()) {
    why = "not an object with a kind";
    return std::nullopt;
  }
  const auto& kind = msg["t"].get_ref<const std::string&>();
  const auto& list = pageMessages();
  const auto spec =
      std::find_if(list.begin(), list.end(), [&](const MessageSpec& s) { return s.kind == kind; });
  if (spec == list.end()) {
    why = "unknown kind " + kind.substr(0, 64);
    return std::nullopt;
  }
  // The count starts at one for "t", and each listed argument found adds one. A field missing from
  // the spec leaves known below msg.size().
  std::size_t known = 1;  // "t"
  for (const auto& arg : spec->args) {
    const auto it = msg.find(arg.name);
    if (it == msg.end()) {
      if (!arg.required) continue;
      why = "missing " + arg.name + " in " + kind;
      return std::nullopt;
    }
    if (!hasType(*it, arg.type)) {
      why = "bad " + arg.name + " in " + kind;
      return std::nullopt;
    }
    ++known;
  }
  if (known != msg.size()) {
    why = "unexpected fields in " + kind;
    return std::nullopt;
  }
  // For "change", a message carrying both "value" and "checked", or neither of them, is refused.
  if (!spec->exactlyOne.empty()) {
    const auto present = std::count_if(spec->exactlyOne.begin(), spec->exactlyOne.end(),
                                       [&](const std::string& name) { return msg.contains(name); });
    if (present != 1) {
      why = "ambiguous " + kind;
      return std::nullopt;
    }
  }
  return msg;
}

PageBridge::PageBridge(std::function<void(const std::string&)> send) : send_(std::move(send)) {}

void PageBridge::sendTo(std::function<void(const std::string&)> send) { send_ = std::move(send); }

// A later call for the same kind replaces the earlier handler.
void PageBridge::on(const std::string& kind, Handler handler) {
  handlers_[kind] = std::move(handler);
}

void PageBridge::receive(std::string_view text) {
  std::string why;
  const auto msg = checkPageMessage(text, why);
  if (!msg) {
    logWarning("page message dropped: " + why);
    return;
  }
  const std::string kind = (*msg)["t"];
  // Between a reload's start and the new page's "ready", the page being
  // unloaded still says that it went hidden; the new one is not.
  if (unloading_ && kind == "visible") {
    logDebug("visibility of the unloading page dropped");
    return;
  }
  if (kind == "ready") {
    ready_ = true;
    unloading_ = false;
    // The held operations go out as one compact array before the "ready" handler runs. Anything
    // that handler sends goes straight through after them, since ready_ is already set.
    if (!held_.empty() && send_) {
      send_(held_.dump(-1, ' ', true));
      held_ = nlohmann::json::array();
    }
  }
  const auto it = handlers_.find(kind);
  if (it != handlers_.end())
    it->second(*msg);
  else
    logDebug("page message with no handler yet: " + kind);
}

void PageBridge::send(const std::string& batchJson) {
  // Once ready, an empty batch "[]" is skipped. Before that, each batch's operations are appended
  // to held_, and text that does not parse to an array is dropped silently.
  if (ready_) {
    if (batchJson != "[]" && send_) send_(batchJson);
    return;
  }
  hold(nlohmann::json::parse(batchJson, nullptr, false));
}

void PageBridge::hold(const nlohmann::json& ops) {
  if (!ops.is_array()) return;
  for (const auto& op : ops) held_.push_back(op);
}

void PageBridge::pageLoading() {
  ready_ = false;
  unloading_ = true;
}

}  // namespace sm::app
