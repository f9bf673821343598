#pragma once
// A stand-in for the page: applies batches of view operations exactly as
// docs/view-ops.md says the page does (a focused field keeps its value) and
// answers what an element shows. Tests and the scenario runner read the
// core's screens through it.
//
// It has the elements of the page's markup and those its lists create, and
// refuses whatever page/assets/app.js drops or fails on: unknown operations
// and elements, attributes, properties and node tags outside the page's
// allow-lists. Each refusal reaches the handler given at construction, so a
// test fails where the real page would silently show nothing.

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sm::view {

class VirtualPage {
 public:
  using Json = nlohmann::json;

  using Refused = std::function<void(const std::string& why)>;

  // Without a handler refusals are only kept (refusals()).
  explicit VirtualPage(Refused onRefused = {});
  ~VirtualPage();
  VirtualPage(const VirtualPage&) = delete;
  VirtualPage& operator=(const VirtualPage&) = delete;

  // Applies one batch; what the page would drop is skipped and refused.
  void apply(const std::string& batch);
  const std::vector<std::string>& refusals() const { return refusals_; }

  bool has(const std::string& id) const;
  // textContent: the element's text, or its children's texts joined.
  std::string text(const std::string& id) const;
  std::string classes(const std::string& id) const;  // space-separated
  bool hasClass(const std::string& id, const std::string& name) const;
  bool hidden(const std::string& id) const;
  std::optional<std::string> attr(const std::string& id, const std::string& name) const;
  std::string value(const std::string& id) const;
  bool checked(const std::string& id) const;
  bool disabled(const std::string& id) const;
  std::string css(const std::string& id, const std::string& name) const;
  // "water/pop" after a draw operation, else empty.
  std::string drawing(const std::string& id) const;
  // Texts of the element's direct children (a list's entries).
  std::vector<std::string> childTexts(const std::string& id) const;
  // The element's direct children as nodes (tag, cls, text, attrs, kids).
  Json children(const std::string& id) const;

  // The user's side: focus a field, type into it.
  void userFocus(const std::string& id) { focused_ = id; }
  void userTypes(const std::string& id, const std::string& value);
  void userChecks(const std::string& id, bool on);
  const std::string& focused() const { return focused_; }

  int resets() const { return resets_; }
  const std::vector<Json>& confetti() const { return confetti_; }
  const std::vector<std::string>& scrolls() const { return scrolls_; }

  // Every element with an id: {"text", "class", "hidden", "attrs"}; attrs
  // also carry the properties (value, checked, disabled), custom properties
  // and the drawing ("draw").
  Json dump() const;

 private:
  struct Node;
  Node* node(const std::string& id);
  const Node* find(const std::string& id) const;
  void replaceChildren(Node& n, const Json& items);
  void unregister(Node& n);
  // False when the page would throw and lose the rest of the batch.
  bool applyOne(const Json& op);
  bool view(Node& n, const std::string& kind, const Json& op);
  std::unique_ptr<Node> listNode(const Json& item);
  void refuse(const std::string& why);
  void userSets(const std::string& id, const std::string& prop, const std::string& value);

  std::map<std::string, std::unique_ptr<Node>> statics_;  // elements of the markup
  std::map<std::string, Node*> index_;
  std::string focused_;
  int resets_ = 0;
  std::vector<Json> confetti_;
  std::vector<std::string> scrolls_;
  Refused onRefused_;
  std::vector<std::string> refusals_;
};

}  // namespace sm::view
