/*
 * Turns each engine, screen and shell callback into one ordered JSON event and hands it to the
 * sink. Every event starts from event(), which writes the fake clock's local time as "at" and the
 * event name as "ev" before the other members. Empty optionals print as null. setTray is the only
 * method that filters: it keeps lastTray_ between calls and prints only when the visible tray
 * differs from the one printed last.
 */
#include "sim/recorder.h"

#include "sim/wall_time.h"

namespace sm::sim {

namespace {

// An empty optional becomes JSON null; otherwise the contained value is converted to an Event.
template <typename T>
Event orNull(const std::optional<T>& v) {
  return v ? Event(*v) : Event(nullptr);
}

}  // namespace

Event Recorder::event(const char* ev) const {
  Event e = Event::object();
  // Formatted in the process's TZ, as set by useTimeZone, with milliseconds.
  e["at"] = formatLocalWallTime(clock_.now());
  e["ev"] = ev;
  return e;
}

void Recorder::showPopup(const PopupView& v) {
  Event e = event("show");
  e["id"] = v.id;
  e["preview"] = v.preview;
  e["title"] = v.title;
  e["text"] = v.text;
  e["list"] = v.list;
  e["snooze"] = orNull(v.snooze);
  e["skip"] = orNull(v.skip);
  e["done"] = v.done;
  e["timer"] = orNull(v.timer);
  e["focusLink"] = v.focusLink;
  e["character"] = v.character;
  emit(e);
}

void Recorder::queued(const std::string& id) {
  Event e = event("queue");
  e["id"] = id;
  emit(e);
}

void Recorder::dropped(const std::string& id) {
  Event e = event("drop");
  e["id"] = id;
  emit(e);
}

void Recorder::closed(const std::string& id, CloseKind kind) {
  Event e = event("close");
  e["id"] = id;
  e["kind"] = closeKindName(kind);
  emit(e);
}

void Recorder::showMilestone(const std::string& title, const std::string& text) {
  Event e = event("milestone");
  e["title"] = title;
  e["text"] = text;
  emit(e);
}

// The startShown flag is ignored; only the text is printed.
void Recorder::countdown(const std::string& text, bool) {
  Event e = event("countdown");
  e["text"] = text;
  emit(e);
}

void Recorder::holdChanged(const std::vector<std::string>& reasons) {
  Event e = event("hold");
  e["reasons"] = reasons;
  emit(e);
}

void Recorder::focusRefused(const std::string& text) {
  Event e = event("focusRefused");
  e["text"] = text;
  emit(e);
}

void Recorder::memoError(const std::string& text) {
  Event e = event("memoError");
  e["text"] = text;
  emit(e);
}

void Recorder::notify(const std::string& title, const std::string& body) {
  Event e = event("notify");
  e["title"] = title;
  e["body"] = body;
  emit(e);
}

void Recorder::popUp() { emit(event("popUp")); }

void Recorder::restore() { emit(event("restore")); }

void Recorder::setTray(const TrayModel& model) {
  Event items = Event::array();
  // A separator prints as the string "separator", a checkable item as {label, checked}, and any
  // other item as its label alone.
  for (const TrayItem& item : model.items) {
    if (item.isSeparator())
      items.push_back("separator");
    else if (item.checked)
      items.push_back({{"label", item.label}, {"checked", *item.checked}});
    else
      items.push_back(item.label);
  }
  Event shown = {{"title", model.title}, {"toolTip", model.toolTip}, {"items", std::move(items)}};
  // Compared as printed: a change the output cannot show is no new event.
  if (lastTray_ == shown) return;
  lastTray_ = shown;
  Event e = event("tray");
  // The members are copied after "at" and "ev", keeping the order title, toolTip, items.
  for (auto& [key, value] : shown.items()) e[key] = value;
  emit(e);
}

}  // namespace sm::sim
