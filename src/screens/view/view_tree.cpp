/*
 * Keeps slots for each element id, keyed by kind and name. Each slot holds the value the program
 * wants and the value last sent to or reported by the page, and the differences are turned into
 * JSON operation batches. Writers record a want and queue the slot once in dirty_. takeBatch emits
 * lists first, then every other changed slot, then queued one-shot actions such as focus and
 * scroll, and marks as sent what it emitted. pageShows* record what the page reports, so only real
 * differences are sent back. fullView rebuilds the whole page from the wants after a reset.
 * Elements live behind unique_ptr, so the raw pointers in order_ and dirty_ stay valid as the map
 * grows.
 */
#include "screens/view/view_tree.h"

#include <algorithm>

#include "screens/view/json_text.h"

namespace sm::view {
namespace {

// At most this many one-shot actions wait between batches; action() drops the oldest beyond it.
constexpr std::size_t kMaxPendingActions = 32;
// Joins a draw's character and look into one slot value; emit() splits them again at the first
// separator.
constexpr char kDrawSeparator = '\x1f';

// Walks arrays and objects, taking each string "id" and going down through "kids", so nested
// children of a list item are collected too.
void collectIds(const Json& node, std::vector<std::string>& out) {
  if (node.is_array()) {
    for (const auto& n : node) collectIds(n, out);
    return;
  }
  if (!node.is_object()) return;
  auto id = node.find("id");
  if (id != node.end() && id->is_string()) out.push_back(id->get<std::string>());
  auto kids = node.find("kids");
  if (kids != node.end()) collectIds(*kids, out);
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

ViewTree::ViewTree() = default;
ViewTree::~ViewTree() = default;

// Creates the element on first use and appends it to order_, which sets the order fullView emits
// in.
ViewTree::Element& ViewTree::element(std::string_view id) {
  auto it = elements_.find(id);
  if (it != elements_.end()) return *it->second;
  auto el = std::make_unique<Element>();
  el->id = std::string(id);
  Element* raw = el.get();
  elements_.emplace(raw->id, std::move(el));
  order_.push_back(raw);
  return *raw;
}

const ViewTree::Element* ViewTree::find(std::string_view id) const {
  auto it = elements_.find(id);
  return it == elements_.end() ? nullptr : it->second.get();
}

std::size_t ViewTree::slotIndex(Element& el, Kind kind, std::string_view name) {
  for (std::size_t i = 0; i < el.slots.size(); ++i)
    if (el.slots[i].kind == kind && el.slots[i].name == name) return i;
  Slot s;
  s.kind = kind;
  s.name = std::string(name);
  el.slots.push_back(std::move(s));
  return el.slots.size() - 1;
}

const ViewTree::Slot* ViewTree::findSlot(std::string_view id, Kind kind,
                                         std::string_view name) const {
  const Element* el = find(id);
  if (!el) return nullptr;
  for (const auto& s : el->slots)
    if (s.kind == kind && s.name == name) return s.hasWant ? &s : nullptr;
  return nullptr;
}

void ViewTree::markDirty(Element& el, std::size_t i) {
  // The dirty flag keeps each slot in dirty_ at most once per batch.
  if (el.slots[i].dirty) return;
  el.slots[i].dirty = true;
  dirty_.push_back({&el, i});
}

void ViewTree::write(std::string_view id, Kind kind, std::string_view name, std::string_view v,
                     bool null) {
  Element& el = element(id);
  std::size_t i = slotIndex(el, kind, name);
  Slot& s = el.slots[i];
  // Writing the value already wanted does nothing, so a full render costs nothing when nothing
  // changed.
  if (s.hasWant && s.wantNull == null && s.want == v) return;
  s.want.assign(v);
  s.wantNull = null;
  s.hasWant = true;
  markDirty(el, i);
}

void ViewTree::text(std::string_view id, std::string_view value) {
  write(id, Kind::Text, {}, value);
}

void ViewTree::cls(std::string_view id, std::string_view name, bool on) {
  write(id, Kind::Class, name, on ? "1" : "0");
}

void ViewTree::hidden(std::string_view id, bool value) {
  write(id, Kind::Hidden, {}, value ? "1" : "0");
}

void ViewTree::attr(std::string_view id, std::string_view name, std::string_view value) {
  write(id, Kind::Attr, name, value);
}

void ViewTree::removeAttr(std::string_view id, std::string_view name) {
  write(id, Kind::Attr, name, {}, true);
}

void ViewTree::value(std::string_view id, std::string_view v) { write(id, Kind::Prop, "value", v); }

void ViewTree::flag(std::string_view id, std::string_view name, bool on) {
  write(id, Kind::Prop, name, on ? "1" : "0");
}

void ViewTree::css(std::string_view id, std::string_view name, std::string_view value) {
  write(id, Kind::Css, name, value);
}

void ViewTree::draw(std::string_view id, std::string_view character, std::string_view look) {
  std::string v(character);
  v += kDrawSeparator;
  v += look;
  write(id, Kind::Draw, {}, v);
}

void ViewTree::list(std::string_view id, const Json& items) {
  // Items are dumped with invalid UTF-8 replaced; the dumped text is both the comparison key and
  // the op's items.
  std::string dumped = items.dump(-1, ' ', false, Json::error_handler_t::replace);
  Element& el = element(id);
  std::size_t i = slotIndex(el, Kind::List, {});
  Slot* s = &el.slots[i];
  if (s->hasWant && s->want == dumped) return;
  if (!s->ids) s->ids = std::make_unique<ListIds>();
  std::vector<std::string> ids;
  collectIds(items, ids);
  // Elements of the old children that do not come back are gone.
  std::vector<std::string> old = std::move(s->ids->wanted);
  // Children that leave the list lose their wants, so if those elements come back later, all their
  // values are sent again.
  for (const auto& gone : old)
    if (!contains(ids, gone)) forget(gone);
  s = &el.slots[i];  // forget() never touches this element's slots, but stay safe
  s->ids->wanted = std::move(ids);
  s->want = std::move(dumped);
  s->hasWant = true;
  markDirty(el, i);
}

void ViewTree::forget(std::string_view id) {
  auto it = elements_.find(id);
  if (it == elements_.end()) return;
  for (auto& s : it->second->slots) {
    // Lists keep their want: their items live in the list's own slot.
    if (s.kind == Kind::List) continue;
    s.hasWant = false;
    s.known = false;
  }
}

void ViewTree::invalidate(std::string_view id) {
  auto it = elements_.find(id);
  if (it == elements_.end()) return;
  Element& el = *it->second;
  for (std::size_t i = 0; i < el.slots.size(); ++i) {
    if (el.slots[i].kind == Kind::List) continue;
    // Setting known to false makes the slot count as changed even when want equals sent, so it is
    // sent again.
    el.slots[i].known = false;
    if (el.slots[i].hasWant) markDirty(el, i);
  }
}

void ViewTree::pageShowsValue(std::string_view id, std::string_view v, bool adopt) {
  Element& el = element(id);
  std::size_t i = slotIndex(el, Kind::Prop, "value");
  Slot& s = el.slots[i];
  s.sent.assign(v);
  s.sentNull = false;
  s.known = true;
  // With adopt, the page's value (what the user typed) becomes the want; otherwise a different
  // want is sent back with an answer flag.
  if (adopt) {
    s.want.assign(v);
    s.wantNull = false;
    s.hasWant = true;
  } else if (s.hasWant && s.want != s.sent) {
    s.answer = true;
    markDirty(el, i);
  }
}

void ViewTree::pageShowsFlag(std::string_view id, std::string_view name, bool on) {
  Element& el = element(id);
  std::size_t i = slotIndex(el, Kind::Prop, name);
  Slot& s = el.slots[i];
  s.sent = on ? "1" : "0";
  s.sentNull = false;
  s.known = true;
  // Works like values but without an answer flag; when the page matches the want, the report is
  // only recorded.
  if (s.hasWant && s.want != s.sent) markDirty(el, i);
}

const std::string* ViewTree::valueOf(std::string_view id) const {
  const Slot* s = findSlot(id, Kind::Prop, "value");
  return s ? &s->want : nullptr;
}

const std::string* ViewTree::textOf(std::string_view id) const {
  const Slot* s = findSlot(id, Kind::Text, {});
  return s ? &s->want : nullptr;
}

std::optional<std::string> ViewTree::attrOf(std::string_view id, std::string_view name) const {
  const Slot* s = findSlot(id, Kind::Attr, name);
  if (!s || s->wantNull) return std::nullopt;
  return s->want;
}

bool ViewTree::hasChanges() const {
  if (!actions_.empty()) return true;
  // Only queued slots are checked; a slot written back to its sent value stays queued but is not a
  // change.
  for (const Ref& r : dirty_) {
    const Slot& s = r.el->slots[r.slot];
    if (s.hasWant && (!s.known || s.want != s.sent || s.wantNull != s.sentNull)) return true;
  }
  return false;
}

void ViewTree::action(std::string op) {
  if (actions_.size() >= kMaxPendingActions) actions_.erase(actions_.begin());
  actions_.push_back(std::move(op));
}

void ViewTree::focus(std::string_view id) {
  std::string op = R"({"op":"focus","id":)";
  appendJsonString(op, id);
  action(op + "}");
}

void ViewTree::scroll(std::string_view id) {
  std::string op = R"({"op":"scroll")";
  if (!id.empty()) {
    op += R"(,"id":)";
    appendJsonString(op, id);
  }
  action(op + "}");
}

void ViewTree::confetti(const std::vector<std::string>& colours, int stars) {
  std::string op = R"({"op":"confetti","colours":[)";
  for (std::size_t i = 0; i < colours.size(); ++i) {
    if (i) op += ',';
    appendJsonString(op, colours[i]);
  }
  op += R"(],"stars":)" + std::to_string(stars) + "}";
  action(op);
}

void ViewTree::emit(std::string& out, const Element& el, const Slot& s) const {
  // More than "[" in the buffer means an op is already there, so a comma goes first.
  if (out.size() > 1) out += ',';
  auto head = [&](const char* op) {
    out += R"({"op":")";
    out += op;
    out += R"(","id":)";
    appendJsonString(out, el.id);
  };
  auto name = [&] {
    out += R"(,"name":)";
    appendJsonString(out, s.name);
  };
  const bool on = s.want == "1";
  switch (s.kind) {
    case Kind::Text:
      head("text");
      out += R"(,"value":)";
      appendJsonString(out, s.want);
      break;
    case Kind::Class:
      head("class");
      name();
      out += on ? R"(,"on":true)" : R"(,"on":false)";
      break;
    case Kind::Hidden:
      head("hidden");
      out += on ? R"(,"value":true)" : R"(,"value":false)";
      break;
    case Kind::Attr:
      head("attr");
      name();
      out += R"(,"value":)";
      if (s.wantNull)
        out += "null";
      else
        appendJsonString(out, s.want);
      break;
    case Kind::Prop:
      head("prop");
      name();
      out += R"(,"value":)";
      // The value property is sent as text; any other property is a boolean taken from "1" or "0".
      if (s.name == "value") {
        appendJsonString(out, s.want);
        if (s.answer) out += R"(,"answer":true)";
      } else
        out += on ? "true" : "false";
      break;
    case Kind::Css:
      head("css");
      name();
      out += R"(,"value":)";
      appendJsonString(out, s.want);
      break;
    case Kind::List:
      head("list");
      out += R"(,"items":)";
      out += s.want;
      break;
    case Kind::Draw: {
      head("draw");
      auto cut = s.want.find(kDrawSeparator);
      std::string_view v = s.want;
      out += R"(,"char":)";
      appendJsonString(out, v.substr(0, cut));
      out += R"(,"look":)";
      appendJsonString(out, cut == std::string::npos ? std::string_view() : v.substr(cut + 1));
      break;
    }
  }
  out += '}';
}

std::string ViewTree::takeBatch() {
  std::string out = "[";
  auto changed = [](const Slot& s) {
    return s.hasWant && (!s.known || s.want != s.sent || s.wantNull != s.sentNull);
  };
  auto settle = [](Slot& s) {
    s.sent = s.want;
    s.sentNull = s.wantNull;
    s.known = true;
    s.dirty = false;
    s.answer = false;
  };
  // Lists first: the elements they create take the operations that follow.
  for (std::size_t k = 0; k < dirty_.size(); ++k) {
    Ref r = dirty_[k];
    Slot& s = r.el->slots[r.slot];
    if (s.kind != Kind::List || !s.dirty) continue;
    s.dirty = false;
    if (!changed(s)) continue;
    emit(out, *r.el, s);
    // Both the old and the new children are invalidated, because the page rebuilds them from the
    // items and loses any values set on them before.
    std::vector<std::string> touched = s.ids->sent;
    touched.insert(touched.end(), s.ids->wanted.begin(), s.ids->wanted.end());
    s.ids->sent = s.ids->wanted;
    settle(s);
    // invalidate() appends to dirty_ while this loop runs; indexing by k rather than by iterator
    // keeps the loop valid, and the second loop sends those slots.
    for (const auto& id : touched) invalidate(id);
  }
  for (std::size_t k = 0; k < dirty_.size(); ++k) {
    Ref r = dirty_[k];
    Slot& s = r.el->slots[r.slot];
    if (!s.dirty) continue;
    s.dirty = false;
    // Slots written back to what the page shows are dropped without an op and lose any answer
    // flag.
    if (!changed(s)) {
      s.answer = false;
      continue;
    }
    emit(out, *r.el, s);
    settle(s);
  }
  dirty_.clear();
  // Actions go last, so a focus or scroll applies to elements the ops above have already updated.
  for (const auto& a : actions_) {
    if (out.size() > 1) out += ',';
    out += a;
  }
  actions_.clear();
  out += ']';
  return out;
}

std::string ViewTree::fullView() {
  // The reset op comes first; pass 0 sends lists so their elements exist before pass 1 sends every
  // other want in creation order.
  std::string out = R"([{"op":"reset"})";
  for (int pass = 0; pass < 2; ++pass) {
    for (Element* el : order_)
      for (Slot& s : el->slots) {
        if ((s.kind == Kind::List) != (pass == 0) || !s.hasWant) continue;
        emit(out, *el, s);
        s.sent = s.want;
        s.sentNull = s.wantNull;
        s.known = true;
        s.dirty = false;
        s.answer = false;
        if (s.ids) s.ids->sent = s.ids->wanted;
      }
  }
  // Every queued slot has just been sent or has no want, so the queue is emptied.
  for (const Ref& r : dirty_) r.el->slots[r.slot].dirty = false;
  dirty_.clear();
  for (const auto& a : actions_) out += ',' + a;
  actions_.clear();
  out += ']';
  return out;
}

}  // namespace sm::view
