/*
 * Models the page's element tree so that batches of view operations can be replayed and then
 * inspected. Elements of the markup, plus "body", are owned by statics_ for the object's whole
 * life, while elements built by list operations are owned by their parent's kids. index_ maps each
 * id, whether from the markup or made by a list, to its current node. apply parses a batch and
 * feeds each operation to applyOne, which handles the operations that need no element itself and
 * passes the rest to view; a false result stops the rest of the batch. Readers and dump reach
 * nodes only through index_, so an element dropped from a list stops being visible once its
 * parent's children are replaced.
 */
#include "screens/view/virtual_page.h"

#include <algorithm>
#include <functional>
#include <regex>
#include <set>

#include "screens/view/markup_ids.h"

namespace sm::view {

// One element. Its own text counts only while it has no kids, and dump reports it only once
// written is set.
struct VirtualPage::Node {
  std::string id, tag;
  std::string text;
  std::vector<std::string> classes;
  bool hidden = false;
  bool written = false;  // by the core or the user, or made by a list
  std::map<std::string, std::string> attrs, props, css;
  std::string draw;
  std::vector<std::unique_ptr<Node>> kids;

  // Mirrors textContent: a node with children ignores its own text and joins its descendants'
  // content in order, so kids with texts "a" and "b" give "ab".
  std::string content() const {
    if (kids.empty()) return text;
    std::string out;
    for (const auto& k : kids) out += k->content();
    return out;
  }
};

namespace {

// Returns empty when the key is missing or holds a non-string, so a numeric "id" reads as no id at
// all.
std::string str(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Strings pass unchanged and booleans become "true" or "false"; anything else becomes its JSON
// text, so 5 becomes "5".
std::string scalarText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump();
}

// The page's allow-lists (page/assets/app.js).
bool attrAllowed(const std::string& name) {
  // regex_match must match the whole name, so "data-x" passes but "title2" does not; the static
  // regex is compiled once.
  static const std::regex allowed(
      "aria-[a-z-]+|data-[a-z0-9-]+|title|min|max|placeholder|stroke-dashoffset|y|font-size");
  return std::regex_match(name, allowed);
}

// Unlike attr operations, list nodes may carry type, value, checked, step and disabled, but not
// placeholder, stroke-dashoffset, y or font-size.
bool nodeAttrAllowed(const std::string& name) {
  static const std::regex allowed(
      "aria-[a-z-]+|data-[a-z0-9-]+|title|type|value|checked|min|max|step|disabled");
  return std::regex_match(name, allowed);
}

// A missing or empty tag is not in the set, so listNode refuses such an item.
bool nodeTagAllowed(const std::string& tag) {
  static const std::set<std::string> tags = {"li", "div",    "span",  "b",    "em",
                                             "h2", "button", "input", "label"};
  return tags.count(tag) > 0;
}

// value(), checked() and disabled() consult these properties before the attributes of the same
// name.
bool propAllowed(const std::string& name) {
  return name == "value" || name == "checked" || name == "disabled";
}

// classList.toggle throws on an empty name or one with white space, and the
// rest of the batch is lost with it.
bool classNameValid(const std::string& name) {
  return !name.empty() && name.find_first_of(" \t\n\r\f") == std::string::npos;
}

// rfind from position 0 tests only the prefix, so "--c" matches and "a--c" does not.
bool isCustomProperty(const std::string& name) { return name.rfind("--", 0) == 0; }

}  // namespace

// Markup ids exist before any list runs, so operations on them are accepted from the first batch.
VirtualPage::VirtualPage(Refused onRefused) : onRefused_(std::move(onRefused)) {
  for (const std::string& id : markupIds()) node(id);
  node("body");
}

VirtualPage::~VirtualPage() = default;

// A duplicate markup id reuses its existing node; otherwise the new node is owned by statics_ and
// indexed.
VirtualPage::Node* VirtualPage::node(const std::string& id) {
  auto it = index_.find(id);
  if (it != index_.end()) return it->second;
  auto n = std::make_unique<Node>();
  n->id = id;
  Node* raw = n.get();
  statics_[id] = std::move(n);
  index_[id] = raw;
  return raw;
}

const VirtualPage::Node* VirtualPage::find(const std::string& id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : it->second;
}

// The reason is stored before the handler runs, so refusals() already includes it inside the
// handler.
void VirtualPage::refuse(const std::string& why) {
  refusals_.push_back(why);
  if (onRefused_) onRefused_(why);
}

// Removes n's descendants from index_, depth first, but not n itself. An entry is erased only
// while it still points at that exact node. If a list node took a markup id, erasing it removes
// that id from index_ altogether. This must run before the kids are destroyed, or index_ keeps
// pointers to freed nodes.
void VirtualPage::unregister(Node& n) {
  for (auto& k : n.kids) {
    unregister(*k);
    if (!k->id.empty()) {
      auto it = index_.find(k->id);
      if (it != index_.end() && it->second == k.get()) index_.erase(it);
    }
  }
}

// A refused item still yields an empty node marked written, so later children keep their
// positions.
std::unique_ptr<VirtualPage::Node> VirtualPage::listNode(const Json& item) {
  auto k = std::make_unique<Node>();
  k->written = true;
  if (!item.is_object() || !nodeTagAllowed(str(item, "tag"))) {
    // The page puts an empty comment in its place.
    refuse("list node " + item.dump().substr(0, 80));
    return k;
  }
  k->tag = str(item, "tag");
  k->id = str(item, "id");
  k->text = str(item, "text");
  std::string cls = str(item, "cls");
  // Splits on single spaces and skips empty pieces: "tp  hnote" gives "tp", then an empty piece at
  // p=3 that is skipped, then "hnote".
  for (std::size_t p = 0; p < cls.size();) {
    auto e = cls.find(' ', p);
    if (e == std::string::npos) e = cls.size();
    if (e > p) k->classes.push_back(cls.substr(p, e - p));
    p = e + 1;
  }
  // Names starting with "--" go to css without the allow-list check. Any other disallowed name is
  // refused on its own, and the rest of the item is kept.
  if (auto a = item.find("attrs"); a != item.end() && a->is_object())
    for (const auto& [name, v] : a->items()) {
      if (isCustomProperty(name))
        k->css[name] = scalarText(v);
      else if (nodeAttrAllowed(name))
        k->attrs[name] = scalarText(v);
      else
        refuse("list node attribute " + name);
    }
  // Any "kids" key, even an empty array, clears the text read above, because replaceChildren
  // empties the text. Nested ids get indexed there.
  if (auto kids = item.find("kids"); kids != item.end()) replaceChildren(*k, *kids);
  return k;
}

// A list replaces the element's whole content: old children leave index_, and text and drawing are
// cleared. A non-array leaves the element empty. Each child is indexed as it is added, so a later
// child with a repeated id takes the entry.
void VirtualPage::replaceChildren(Node& n, const Json& items) {
  unregister(n);
  n.kids.clear();
  n.text.clear();
  n.draw.clear();
  if (!items.is_array()) return;
  for (const auto& item : items) {
    auto k = listNode(item);
    if (!k->id.empty()) index_[k->id] = k.get();
    n.kids.push_back(std::move(k));
  }
}

// Malformed and unknown operations are refused but return true: the page drops them and carries on
// with the batch.
bool VirtualPage::applyOne(const Json& op) {
  if (!op.is_object() || !op.contains("op") || !op["op"].is_string()) {
    refuse("not an operation: " + op.dump().substr(0, 80));
    return true;
  }
  std::string kind = str(op, "op");
  // The operations that need no element.
  if (kind == "reset") {
    ++resets_;
    return true;
  }
  if (kind == "confetti") {
    confetti_.push_back(op);
    return true;
  }
  if (kind == "scroll") {
    scrolls_.push_back(str(op, "id"));
    return true;
  }
  // "watch" is accepted and has no effect here.
  if (kind == "watch") return true;
  // focus appears here because it needs an element, even though it is a one-shot action.
  static const std::set<std::string> views = {"text", "class", "hidden", "attr", "prop",
                                              "css",  "list",  "draw",   "focus"};
  if (!views.count(kind)) {
    refuse("unknown operation " + kind.substr(0, 40));
    return true;
  }
  // A missing id reads as "" and is looked up like any other id.
  std::string id = str(op, "id");
  auto it = index_.find(id);
  if (it == index_.end()) {
    refuse(kind + " on unknown element \"" + id.substr(0, 60) + "\"");
    return true;
  }
  return view(*it->second, kind, op);
}

// Marks the node written first, so even an operation then refused for its name makes dump report
// the element. Returns false only for a bad class name, a non-array list, or a css name that is
// not a string.
bool VirtualPage::view(Node& n, const std::string& kind, const Json& op) {
  auto value = op.find("value");
  const bool hasValue = value != op.end();
  std::string name = str(op, "name");
  n.written = true;
  if (kind == "text") {
    // Text replaces all children, and their ids leave index_; a missing or null value gives empty
    // text.
    unregister(n);
    n.kids.clear();
    n.text = hasValue && !value->is_null() ? scalarText(*value) : std::string();
  } else if (kind == "class") {
    // classList.toggle throws on such a name: the rest of the batch is lost.
    if (!classNameValid(name)) {
      refuse("class name \"" + name + "\" on " + n.id);
      return false;
    }
    auto onField = op.find("on");
    // Only a JSON true adds the class; a missing or non-boolean "on" removes it.
    bool on = onField != op.end() && onField->is_boolean() && onField->get<bool>();
    auto it = std::find(n.classes.begin(), n.classes.end(), name);
    if (on && it == n.classes.end()) n.classes.push_back(name);
    if (!on && it != n.classes.end()) n.classes.erase(it);
  } else if (kind == "hidden") {
    // Only a JSON true hides the element; anything else shows it.
    n.hidden = hasValue && value->is_boolean() && value->get<bool>();
  } else if (kind == "attr") {
    if (!attrAllowed(name)) {
      refuse("attribute \"" + name + "\" on " + n.id);
      return true;
    }
    // A missing or null value removes the attribute.
    if (!hasValue || value->is_null())
      n.attrs.erase(name);
    else
      n.attrs[name] = scalarText(*value);
  } else if (kind == "prop") {
    if (!propAllowed(name)) {
      refuse("property \"" + name + "\" on " + n.id);
      return true;
    }
    // The page never overwrites what the user is typing, only corrects what
    // they just entered.
    auto answer = op.find("answer");
    const bool isAnswer = answer != op.end() && answer->is_boolean() && answer->get<bool>();
    // After userFocus("a") and userTypes("a", "12"), a value "10" without answer leaves "12",
    // while the same write with answer true shows "10".
    if (name == "value" && focused_ == n.id && !isAnswer) return true;
    // A missing value stores an empty string; the property is never removed.
    n.props[name] = hasValue ? scalarText(*value) : std::string();
  } else if (kind == "css") {
    // A refused name that is still a string lets the batch continue.
    if (!isCustomProperty(name)) {
      refuse("style \"" + name + "\" on " + n.id);
      // A name that is not text at all throws in the page.
      return op.contains("name") && op["name"].is_string();
    }
    n.css[name] = hasValue ? scalarText(*value) : std::string();
  } else if (kind == "list") {
    auto items = op.find("items");
    // Missing, null or false items clear the list.
    const bool none = items == op.end() || items->is_null() || *items == false;
    if (!none && !items->is_array()) {  // the page's map() throws
      refuse("list items of " + n.id + " are not a list");
      return false;
    }
    replaceChildren(n, none ? Json::array() : *items);
  } else if (kind == "draw") {
    // Drawing replaces children the way text does and stores "char/look"; when both are missing
    // the result is "/".
    unregister(n);
    n.kids.clear();
    n.draw = str(op, "char") + "/" + str(op, "look");
  } else if (kind == "focus") {
    // Only the id is recorded; it governs later value writes under the focus rule.
    focused_ = n.id;
  }
  return true;
}

void VirtualPage::apply(const std::string& batch) {
  // Parses without throwing, so invalid JSON yields a discarded value, which is not an array and
  // is refused as a whole.
  Json ops = Json::parse(batch, nullptr, false);
  if (!ops.is_array()) return refuse("not a batch: " + batch.substr(0, 80));
  // Operations before the one that returns false stay applied.
  for (const auto& op : ops)
    if (!applyOne(op)) return;
}

void VirtualPage::userTypes(const std::string& id, const std::string& value) {
  userSets(id, "value", value);
}

// Stored as text, in the form checked() compares against.
void VirtualPage::userChecks(const std::string& id, bool on) {
  userSets(id, "checked", on ? "true" : "false");
}

// The user's edits skip the focus rule and the allow-lists: any property of any indexed element is
// set directly.
void VirtualPage::userSets(const std::string& id, const std::string& prop,
                           const std::string& value) {
  auto it = index_.find(id);
  if (it == index_.end()) return refuse("the user cannot reach \"" + id + "\"");
  it->second->props[prop] = value;
  it->second->written = true;
}

bool VirtualPage::has(const std::string& id) const { return find(id) != nullptr; }

std::string VirtualPage::text(const std::string& id) const {
  const Node* n = find(id);
  return n ? n->content() : std::string();
}

std::string VirtualPage::classes(const std::string& id) const {
  const Node* n = find(id);
  std::string out;
  if (!n) return out;
  // Joins in stored order, so ["a", "b"] gives "a b".
  for (const auto& c : n->classes) out += (out.empty() ? "" : " ") + c;
  return out;
}

bool VirtualPage::hasClass(const std::string& id, const std::string& name) const {
  const Node* n = find(id);
  return n && std::find(n->classes.begin(), n->classes.end(), name) != n->classes.end();
}

bool VirtualPage::hidden(const std::string& id) const {
  const Node* n = find(id);
  return n && n->hidden;
}

std::optional<std::string> VirtualPage::attr(const std::string& id, const std::string& name) const {
  const Node* n = find(id);
  if (!n) return std::nullopt;
  auto it = n->attrs.find(name);
  if (it == n->attrs.end()) return std::nullopt;
  return it->second;
}

std::string VirtualPage::value(const std::string& id) const {
  const Node* n = find(id);
  if (!n) return {};
  // The value property wins, so a list node's initial value attribute shows only until something
  // sets the property.
  if (auto it = n->props.find("value"); it != n->props.end()) return it->second;
  if (auto it = n->attrs.find("value"); it != n->attrs.end()) return it->second;
  return {};
}

bool VirtualPage::checked(const std::string& id) const {
  const Node* n = find(id);
  if (!n) return false;
  // A checked property decides by equalling "true"; without one, the attribute's mere presence
  // counts, whatever its value.
  if (auto it = n->props.find("checked"); it != n->props.end()) return it->second == "true";
  return n->attrs.count("checked") > 0;
}

bool VirtualPage::disabled(const std::string& id) const {
  const Node* n = find(id);
  if (!n) return false;
  if (auto it = n->props.find("disabled"); it != n->props.end()) return it->second == "true";
  return n->attrs.count("disabled") > 0;
}

std::string VirtualPage::css(const std::string& id, const std::string& name) const {
  const Node* n = find(id);
  if (!n) return {};
  auto it = n->css.find(name);
  return it == n->css.end() ? std::string() : it->second;
}

std::string VirtualPage::drawing(const std::string& id) const {
  const Node* n = find(id);
  return n ? n->draw : std::string();
}

std::vector<std::string> VirtualPage::childTexts(const std::string& id) const {
  std::vector<std::string> out;
  if (const Node* n = find(id))
    for (const auto& k : n->kids) out.push_back(k->content());
  return out;
}

VirtualPage::Json VirtualPage::children(const std::string& id) const {
  // Rebuilds a node much as a list item: classes joined into cls, custom properties merged into
  // attrs, and kids always present, possibly empty. Properties and drawing are left out.
  std::function<Json(const Node&)> toJson = [&](const Node& k) {
    Json j = {{"tag", k.tag}, {"text", k.text}};
    if (!k.id.empty()) j["id"] = k.id;
    std::string cls;
    for (const auto& c : k.classes) cls += (cls.empty() ? "" : " ") + c;
    j["cls"] = cls;
    j["attrs"] = k.attrs;
    for (const auto& [name, v] : k.css) j["attrs"][name] = v;
    j["kids"] = Json::array();
    for (const auto& kid : k.kids) j["kids"].push_back(toJson(*kid));
    return j;
  };
  Json out = Json::array();
  if (const Node* n = find(id))
    for (const auto& k : n->kids) out.push_back(toJson(*k));
  return out;
}

VirtualPage::Json VirtualPage::dump() const {
  Json out = Json::object();
  // Covers every id in index_, including list-made ones, in the sorted order of std::map; children
  // without ids are not listed.
  for (const auto& [id, n] : index_) {
    if (!n->written) continue;  // as the markup has it
    Json attrs = Json::object();
    for (const auto& [k, v] : n->attrs) attrs[k] = v;
    // Attributes, properties and custom properties share one object, so a value property
    // overwrites a value attribute.
    for (const auto& [k, v] : n->props) attrs[k] = v;
    for (const auto& [k, v] : n->css) attrs[k] = v;
    if (!n->draw.empty()) attrs["draw"] = n->draw;
    out[id] = {{"text", n->content()},
               {"class", classes(id)},
               {"hidden", n->hidden},
               {"attrs", std::move(attrs)}};
  }
  return out;
}

}  // namespace sm::view
