/*
 * Maps each scenario "do" name to a lambda that checks the step's fields and then calls the
 * engine's pop-up, hold or settings method, or the memo form, that the matching control would
 * call. runOp looks the name up in a table built once and passes the label "do NAME" to the field
 * readers, so every ScenarioError names its operation. Helpers such as catalogueId, intervalId,
 * dailyId, weekday and oneOf validate an id or value before the call that uses it. opNames reports
 * the table's keys, which std::map keeps sorted.
 */
#include "sim/ops.h"

#include <functional>
#include <map>

#include "sim/fields.h"

namespace sm::sim {

namespace {

using OpFn = std::function<void(Engine&, screens::MemoForm&, const Json&, const char*)>;

// Throws unless findBuddy knows the id.
std::string catalogueId(const Json& step, const char* where) {
  std::string id = stringField(step, "id", where);
  if (!findBuddy(id)) throw ScenarioError(std::string(where) + ": no buddy \"" + id + "\"");
  return id;
}

// setEvery is offered only on the interval buddies' cards.
std::string intervalId(const Json& step, const char* where) {
  std::string id = stringField(step, "id", where);
  if (!isCountedBuddy(id))
    throw ScenarioError(std::string(where) + ": \"" + id + "\" is not an interval buddy");
  return id;
}

// Only the daily buddy's card has a time and day buttons.
std::string dailyId(const Json& step, const char* where) {
  std::string id = stringField(step, "id", where);
  if (id != kDailyBuddy)
    throw ScenarioError(std::string(where) + ": \"" + id + "\" is not the daily buddy");
  return id;
}

// Accepts only a whole number from 0 through 6, the bounds given to wholeField.
int weekday(const Json& step, const char* key, const char* where) {
  return static_cast<int>(wholeField(step, key, where, 0, 6));
}

// Returns the value as soon as it equals an allowed name. With no match, the loop has joined all
// the names, so {"start", "end"} gives the error text "must be one of start|end".
std::string oneOf(const Json& step, const char* key, const char* where,
                  std::initializer_list<const char*> allowed) {
  std::string v = stringField(step, key, where);
  std::string list;
  for (const char* a : allowed) {
    if (v == a) return v;
    // The separator goes before every name except the first.
    list += list.empty() ? "" : "|";
    list += a;
  }
  throw ScenarioError(std::string(where) + ": \"" + key + "\" must be one of " + list);
}

// Fills the memo form as the user would and presses Save: an existing id is
// opened with Edit first; any other id is kept for the new memo.
void saveMemoOp(Engine& e, screens::MemoForm& form, const Json& step, const char* where) {
  const Json& m = requiredMember(step, "memo", where);
  if (!m.is_object()) throw ScenarioError(std::string(where) + ": \"memo\" must be an object");
  std::optional<std::string> id;
  if (m.contains("id")) id = stringField(m, "id", where);
  // Edit is tried only when an id is given. With no id, or when edit returns false, cancel is
  // called with the current time instead, and setId below still applies the given id.
  if (!id || !form.edit(e.S(), *id)) form.cancel(e.now());
  if (id) form.setId(*id);
  if (m.contains("text")) form.setText(stringField(m, "text", where));
  if (m.contains("mode"))
    form.setMode(*memoModeFromName(oneOf(m, "mode", where, {"once", "weekly"})), e.now());
  if (m.contains("date")) form.setDate(stringField(m, "date", where));
  if (m.contains("days")) {
    const Json& days = m["days"];
    if (!days.is_array()) throw ScenarioError(std::string(where) + ": \"days\" must be a list");
    std::vector<int> picked;
    // Each entry is wrapped in a one-member object, so weekday applies the same 0 to 6 check and
    // error text as a "day" field.
    for (const Json& d : days) picked.push_back(weekday(Json{{"day", d}}, "day", where));
    form.setDays(picked);
  }
  if (m.contains("times")) {
    const Json& times = m["times"];
    if (!times.is_array()) throw ScenarioError(std::string(where) + ": \"times\" must be a list");
    std::vector<std::string> typed;
    for (const Json& t : times) {
      // Only the type is checked here; the time strings go to the form unparsed.
      if (!t.is_string()) throw ScenarioError(std::string(where) + ": times must be texts");
      typed.push_back(t.get<std::string>());
    }
    form.setTimes(typed);
  }
  // Only the fields present in "memo" were set, so every other field keeps what edit or cancel
  // left in the form.
  form.save(e.settings());
}

// Built on the first call and shared by runOp and opNames.
const std::map<std::string, OpFn>& ops() {
  static const std::map<std::string, OpFn> table = {
      // pop-up answers
      {"done", [](Engine& e, screens::MemoForm&, const Json&, const char*) { e.popups().done(); }},
      {"skip", [](Engine& e, screens::MemoForm&, const Json&, const char*) { e.popups().skip(); }},
      {"snooze", [](Engine& e, screens::MemoForm&, const Json&, const char*) { e.popups().snooze(); }},
      {"escape", [](Engine& e, screens::MemoForm&, const Json&, const char*) { e.popups().escape(); }},
      {"focusLink", [](Engine& e, screens::MemoForm&, const Json&, const char*) { e.popups().focusLink(); }},
      {"start", [](Engine& e, screens::MemoForm&, const Json&, const char*) { e.popups().startCountdown(); }},
      {"try",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) {
         std::string id = stringField(s, "id", w);
         // "memo" is accepted besides the catalogue ids.
         if (id != "memo" && !findBuddy(id))
           throw ScenarioError(std::string(w) + ": nothing to try under \"" + id + "\"");
         e.popups().tryBuddy(id);
       }},
      {"tryMemo",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) { e.popups().tryMemo(stringField(s, "id", w)); }},
      // pause and focus
      {"pauseHour", [](Engine& e, screens::MemoForm&, const Json&, const char*) { e.holds().pauseHour(); }},
      {"resume", [](Engine& e, screens::MemoForm&, const Json&, const char*) { e.holds().resume(); }},
      {"startFocus", [](Engine& e, screens::MemoForm&, const Json&, const char*) { e.holds().startFocus(); }},
      {"stopFocus",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) { e.holds().stopFocus(boolField(s, "preview", w)); }},
      // buddies
      {"toggleBuddy",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) { e.settings().toggleBuddy(catalogueId(s, w)); }},
      {"setBuddyOn",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) {
         e.settings().setBuddyOn(catalogueId(s, w), boolField(s, "value", w));
       }},
      {"setEvery",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) {
         e.settings().setEvery(intervalId(s, w), inputNumberField(s, "value", w));
       }},
      {"setDailyTime",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) {
         e.settings().setDailyTime(dailyId(s, w), stringField(s, "value", w));
       }},
      {"toggleDailyDay",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) {
         e.settings().toggleDailyDay(dailyId(s, w), weekday(s, "day", w));
       }},
      // working hours
      {"setWorkOn",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) { e.settings().setWorkOn(boolField(s, "value", w)); }},
      {"setWorkTime",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) {
         // "which" must be "start" or "end"; true selects the start time.
         bool start = oneOf(s, "which", w, {"start", "end"}) == "start";
         e.settings().setWorkTime(start, stringField(s, "value", w));
       }},
      {"toggleWorkDay",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) { e.settings().toggleWorkDay(weekday(s, "day", w)); }},
      // other settings
      {"setTarget", [](Engine& e, screens::MemoForm&, const Json& s,
                       const char* w) { e.settings().setTarget(inputNumberField(s, "value", w)); }},
      {"setHats",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) { e.settings().setHats(boolField(s, "value", w)); }},
      {"setFront",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) { e.settings().setFront(boolField(s, "value", w)); }},
      {"setSound",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) { e.settings().setSound(boolField(s, "value", w)); }},
      {"setFocusMode",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) {
         e.settings().setFocusMode(
             *focusModeFromName(oneOf(s, "value", w, {"manual", "timer", "range"})));
       }},
      // The minutes input by default; "preset": true is one of the minute
      // buttons, whose value is taken unchanged.
      {"setFocusMinutes",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) {
         // When "preset" is absent it counts as false; when present it must be a boolean. The
         // second argument is true for the typed input and false for a minute button.
         bool preset = s.contains("preset") && boolField(s, "preset", w);
         e.settings().setFocusMinutes(inputNumberField(s, "value", w), !preset);
       }},
      {"setFocusRange",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) {
         bool from = oneOf(s, "which", w, {"from", "to"}) == "from";
         e.settings().setFocusRange(from, stringField(s, "value", w));
       }},
      // where the person is
      {"setAuto",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) {
         bool value = boolField(s, "value", w);
         // The value is read before "which", so a bad value is reported first.
         if (oneOf(s, "which", w, {"away", "busy"}) == "away")
           e.settings().setAutoAway(value);
         else
           e.settings().setAutoBusy(value);
       }},
      {"setBreakMins", [](Engine& e, screens::MemoForm&, const Json& s,
                          const char* w) { e.settings().setBreakMins(inputNumberField(s, "value", w)); }},
      // memos
      {"saveMemo", saveMemoOp},
      {"memoOn",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) {
         e.settings().setMemoOn(stringField(s, "id", w), boolField(s, "value", w));
       }},
      {"memoWeekly",
       [](Engine& e, screens::MemoForm&, const Json& s, const char* w) { e.settings().memoWeekly(stringField(s, "id", w)); }},
      {"memoDelete",
       [](Engine& e, screens::MemoForm& form, const Json& s, const char* w) {
         // Delete goes through the form, which receives both the settings and e.S().
         form.pressDelete(e.settings(), e.S(), stringField(s, "id", w));
       }},
  };
  return table;
}

}  // namespace

void runOp(Engine& engine, screens::MemoForm& form, const Json& step) {
  // Reads "do" with the label "step", so a step without it reports "step".
  std::string name = stringField(step, "do", "step");
  auto it = ops().find(name);
  if (it == ops().end()) throw ScenarioError("unknown OP \"" + name + "\"");
  // The label lives only until this function returns, so an operation must not keep the pointer it
  // receives.
  std::string where = "do " + name;
  it->second(engine, form, step, where.c_str());
}

const std::vector<std::string>& opNames() {
  // Built once from the table's keys, so the names come in the map's sorted order.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& [name, fn] : ops()) n.push_back(name);
    return n;
  }();
  return names;
}

}  // namespace sm::sim
