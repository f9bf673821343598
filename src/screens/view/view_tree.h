#pragma once
// The page as the core wants it: per element id its text, classes, hidden
// flag, attributes, properties, custom properties, list children and
// drawing. Writers set the whole view on every pass; only what differs from
// what the page was last sent goes into the next batch of view operations
// (docs/view-ops.md).

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sm::view {

using Json = nlohmann::json;

class ViewTree {
 public:
  ViewTree();
  ~ViewTree();
  ViewTree(const ViewTree&) = delete;
  ViewTree& operator=(const ViewTree&) = delete;

  // --- state: the last write wins; unchanged writes cost a comparison
  void text(std::string_view id, std::string_view value);
  void cls(std::string_view id, std::string_view name, bool on);
  void hidden(std::string_view id, bool value);
  void attr(std::string_view id, std::string_view name, std::string_view value);
  void removeAttr(std::string_view id, std::string_view name);
  // The `value` property of a field (the page skips it while the field has
  // the keyboard focus).
  void value(std::string_view id, std::string_view v);
  // `checked` or `disabled`.
  void flag(std::string_view id, std::string_view name, bool on);
  void css(std::string_view id, std::string_view name, std::string_view value);
  // Replaces the children of id with `items` (an array of nodes). Elements
  // with ids inside the old or new children are new elements for the page:
  // their state is sent again after the list.
  void list(std::string_view id, const Json& items);
  void draw(std::string_view id, std::string_view character, std::string_view look);

  // --- one-shot actions, sent after the state operations of their batch
  void focus(std::string_view id);
  void scroll(std::string_view id = {});
  void confetti(const std::vector<std::string>& colours, int stars);

  // --- what the page reports a field now shows after the user's input.
  // adopt: the page's value becomes the wanted one (a field the core only
  // writes when its source changes); otherwise the wanted value is sent
  // again if it differs (a clamped number, a refused switch), marked as the
  // answer to the user's entry so the page writes it even into the focused
  // field (the user pressed Enter and stays there).
  void pageShowsValue(std::string_view id, std::string_view v, bool adopt);
  void pageShowsFlag(std::string_view id, std::string_view name, bool on);

  // --- reads of the wanted view
  const std::string* valueOf(std::string_view id) const;
  const std::string* textOf(std::string_view id) const;
  std::optional<std::string> attrOf(std::string_view id, std::string_view name) const;
  bool hasChanges() const;

  // The operations that changed since the last batch, as a JSON array
  // ("[]" when nothing changed); everything is then taken as sent.
  std::string takeBatch();
  // `reset` followed by the whole wanted view and any pending actions.
  std::string fullView();

 private:
  enum class Kind : std::uint8_t { Text, Class, Hidden, Attr, Prop, Css, List, Draw };
  struct ListIds {
    std::vector<std::string> wanted, sent;
  };
  struct Slot {
    Kind kind = Kind::Text;
    std::string name;
    std::string want, sent;
    bool wantNull = false, sentNull = false;
    bool hasWant = false;  // written by the core
    bool known = false;    // the page is known to show `sent`
    bool dirty = false;    // queued for the next batch
    bool answer = false;   // a correction of what the user just committed
    std::unique_ptr<ListIds> ids;
  };
  struct Element {
    std::string id;
    std::vector<Slot> slots;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Ref {
    Element* el;
    std::size_t slot;
  };

  Element& element(std::string_view id);
  const Element* find(std::string_view id) const;
  std::size_t slotIndex(Element& el, Kind kind, std::string_view name);
  const Slot* findSlot(std::string_view id, Kind kind, std::string_view name) const;
  void write(std::string_view id, Kind kind, std::string_view name, std::string_view v,
             bool null = false);
  void markDirty(Element& el, std::size_t i);
  void forget(std::string_view id);      // element left the page
  void invalidate(std::string_view id);  // element is new on the page
  void emit(std::string& out, const Element& el, const Slot& s) const;
  void action(std::string op);

  std::unordered_map<std::string, std::unique_ptr<Element>, Hash, std::equal_to<>> elements_;
  std::vector<Element*> order_;  // creation order, for the full view
  std::vector<Ref> dirty_;
  std::vector<std::string> actions_;
};

}  // namespace sm::view
