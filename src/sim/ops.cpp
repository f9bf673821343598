#include "sim/ops.h"

#include <functional>
#include <map>

#include "sim/fields.h"

namespace sm::sim {

namespace {

using OpFn = std::function<void(Engine&, const Json&, const char*)>;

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

int weekday(const Json& step, const char* key, const char* where) {
  return static_cast<int>(wholeField(step, key, where, 0, 6));
}

std::string oneOf(const Json& step, const char* key, const char* where,
                  std::initializer_list<const char*> allowed) {
  std::string v = stringField(step, key, where);
  std::string list;
  for (const char* a : allowed) {
    if (v == a) return v;
    list += list.empty() ? "" : "|";
    list += a;
  }
  throw ScenarioError(std::string(where) + ": \"" + key + "\" must be one of " + list);
}

// Fills the memo form as the user would and presses Save: an existing id is
// opened with Edit first; any other id is kept for the new memo.
void saveMemoOp(Engine& e, const Json& step, const char* where) {
  const Json& m = requiredMember(step, "memo", where);
  if (!m.is_object()) throw ScenarioError(std::string(where) + ": \"memo\" must be an object");
  std::optional<std::string> id;
  if (m.contains("id")) id = stringField(m, "id", where);
  bool exists = false;
  if (id)
    for (const Memo& memo : e.S().memos) exists = exists || memo.id == *id;
  if (exists)
    e.editMemo(*id);
  else
    e.cancelDraft();
  if (id) e.editDraft().id = *id;
  if (m.contains("text")) e.editDraft().text = stringField(m, "text", where);
  if (m.contains("mode")) e.setDraftMode(oneOf(m, "mode", where, {"once", "weekly"}));
  if (m.contains("date")) e.editDraft().date = stringField(m, "date", where);
  if (m.contains("days")) {
    const Json& days = m["days"];
    if (!days.is_array()) throw ScenarioError(std::string(where) + ": \"days\" must be a list");
    std::vector<int> picked;
    for (const Json& d : days) picked.push_back(weekday(Json{{"day", d}}, "day", where));
    e.editDraft().days = picked;
  }
  if (m.contains("times")) {
    const Json& times = m["times"];
    if (!times.is_array()) throw ScenarioError(std::string(where) + ": \"times\" must be a list");
    std::vector<std::string> typed;
    for (const Json& t : times) {
      if (!t.is_string()) throw ScenarioError(std::string(where) + ": times must be texts");
      typed.push_back(t.get<std::string>());
    }
    e.editDraft().times = typed;
  }
  e.saveMemoDraft();
}

const std::map<std::string, OpFn>& ops() {
  static const std::map<std::string, OpFn> table = {
      // pop-up answers
      {"done", [](Engine& e, const Json&, const char*) { e.done(); }},
      {"skip", [](Engine& e, const Json&, const char*) { e.skip(); }},
      {"snooze", [](Engine& e, const Json&, const char*) { e.snooze(); }},
      {"escape", [](Engine& e, const Json&, const char*) { e.escape(); }},
      {"focusLink", [](Engine& e, const Json&, const char*) { e.focusLink(); }},
      {"start", [](Engine& e, const Json&, const char*) { e.startCountdown(); }},
      {"try",
       [](Engine& e, const Json& s, const char* w) {
         std::string id = stringField(s, "id", w);
         if (id != "memo" && !findBuddy(id))
           throw ScenarioError(std::string(w) + ": nothing to try under \"" + id + "\"");
         e.tryBuddy(id);
       }},
      {"tryMemo",
       [](Engine& e, const Json& s, const char* w) { e.tryMemo(stringField(s, "id", w)); }},
      // pause and focus
      {"pauseHour", [](Engine& e, const Json&, const char*) { e.pauseHour(); }},
      {"resume", [](Engine& e, const Json&, const char*) { e.resume(); }},
      {"startFocus", [](Engine& e, const Json&, const char*) { e.startFocus(); }},
      {"stopFocus",
       [](Engine& e, const Json& s, const char* w) { e.stopFocus(boolField(s, "preview", w)); }},
      // buddies
      {"toggleBuddy",
       [](Engine& e, const Json& s, const char* w) { e.toggleBuddy(catalogueId(s, w)); }},
      {"setBuddyOn",
       [](Engine& e, const Json& s, const char* w) {
         e.setBuddyOn(catalogueId(s, w), boolField(s, "value", w));
       }},
      {"setEvery",
       [](Engine& e, const Json& s, const char* w) {
         e.setEvery(intervalId(s, w), inputNumberField(s, "value", w));
       }},
      {"setDailyTime",
       [](Engine& e, const Json& s, const char* w) {
         e.setDailyTime(dailyId(s, w), stringField(s, "value", w));
       }},
      {"toggleDailyDay",
       [](Engine& e, const Json& s, const char* w) {
         e.toggleDailyDay(dailyId(s, w), weekday(s, "day", w));
       }},
      // working hours
      {"setWorkOn",
       [](Engine& e, const Json& s, const char* w) { e.setWorkOn(boolField(s, "value", w)); }},
      {"setWorkTime",
       [](Engine& e, const Json& s, const char* w) {
         bool start = oneOf(s, "which", w, {"start", "end"}) == "start";
         e.setWorkTime(start, stringField(s, "value", w));
       }},
      {"toggleWorkDay",
       [](Engine& e, const Json& s, const char* w) { e.toggleWorkDay(weekday(s, "day", w)); }},
      // other settings
      {"setTarget", [](Engine& e, const Json& s,
                       const char* w) { e.setTarget(inputNumberField(s, "value", w)); }},
      {"setHats",
       [](Engine& e, const Json& s, const char* w) { e.setHats(boolField(s, "value", w)); }},
      {"setFront",
       [](Engine& e, const Json& s, const char* w) { e.setFront(boolField(s, "value", w)); }},
      {"setSound",
       [](Engine& e, const Json& s, const char* w) { e.setSound(boolField(s, "value", w)); }},
      {"setFocusMode",
       [](Engine& e, const Json& s, const char* w) {
         e.setFocusMode(oneOf(s, "value", w, {"manual", "timer", "range"}));
       }},
      // The minutes input by default; "preset": true is one of the minute
      // buttons, whose value is taken unchanged.
      {"setFocusMinutes",
       [](Engine& e, const Json& s, const char* w) {
         bool preset = s.contains("preset") && boolField(s, "preset", w);
         e.setFocusMinutes(inputNumberField(s, "value", w), !preset);
       }},
      {"setFocusRange",
       [](Engine& e, const Json& s, const char* w) {
         bool from = oneOf(s, "which", w, {"from", "to"}) == "from";
         e.setFocusRange(from, stringField(s, "value", w));
       }},
      // where the person is
      {"setAuto",
       [](Engine& e, const Json& s, const char* w) {
         bool value = boolField(s, "value", w);
         if (oneOf(s, "which", w, {"away", "busy"}) == "away")
           e.setAutoAway(value);
         else
           e.setAutoBusy(value);
       }},
      {"setBreakMins", [](Engine& e, const Json& s,
                          const char* w) { e.setBreakMins(inputNumberField(s, "value", w)); }},
      // memos
      {"saveMemo", saveMemoOp},
      {"memoOn",
       [](Engine& e, const Json& s, const char* w) {
         e.setMemoOn(stringField(s, "id", w), boolField(s, "value", w));
       }},
      {"memoWeekly",
       [](Engine& e, const Json& s, const char* w) { e.memoWeekly(stringField(s, "id", w)); }},
      {"memoDelete",
       [](Engine& e, const Json& s, const char* w) { e.memoDelete(stringField(s, "id", w)); }},
  };
  return table;
}

}  // namespace

void runOp(Engine& engine, const Json& step) {
  std::string name = stringField(step, "do", "step");
  auto it = ops().find(name);
  if (it == ops().end()) throw ScenarioError("unknown OP \"" + name + "\"");
  std::string where = "do " + name;
  it->second(engine, step, where.c_str());
}

const std::vector<std::string>& opNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& [name, fn] : ops()) n.push_back(name);
    return n;
  }();
  return names;
}

}  // namespace sm::sim
