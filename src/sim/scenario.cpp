/*
 * Builds a Runner from a parsed scenario and plays it. The constructor checks the scenario's shape
 * and depth, then sets the zone, locale, language, start time and seed before creating the engine
 * on a fake clock and loop whose output goes to the Recorder. run passes each step to step() in
 * order, then finish prints the state, plan and page. advance and until move the fake loop
 * forward, sleep calls the loop's sleep, and the other kinds set visibility or holds or go to
 * runOp. advanced_ and slept_ add up across steps against RunLimits.
 */
#include "sim/scenario.h"

#include <sys/stat.h>
#include <unicode/locid.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "base/i18n.h"
#include "sim/fields.h"
#include "sim/ops.h"
#include "sim/wall_time.h"

namespace sm::sim {

namespace {

// A zone is a relative path of the zone database: letters, digits and
// "/_+-" only, no "." so it cannot leave the database's folder.
bool zoneNameShape(const std::string& tz) {
  // The name must be 1 to 64 characters, must not start or end with "/", and may contain only
  // letters, digits and "/_+-". For example, "Europe/Paris" passes, while "/etc" and "Etc/" fail.
  if (tz.empty() || tz.size() > 64 || tz.front() == '/' || tz.back() == '/') return false;
  for (char c : tz)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '+' &&
        c != '-')
      return false;
  return true;
}

// ICU marks ids it cannot parse (a language subtag of 12 letters or more)
// as bogus, and its date formatters crash on such a locale.
bool usableLocale(const std::string& locale) {
  // Besides letters and digits, only the characters of ids with keywords are allowed, as in
  // "en_US@calendar=gregorian".
  if (locale.empty() || locale.size() > 64) return false;
  for (char c : locale)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '@' &&
        c != '=' && c != ';')
      return false;
  return !icu::Locale(locale.c_str()).isBogus();
}

std::string optionalString(const Json& scenario, const char* key, const char* fallback) {
  // The fallback is used only when the key is absent; a key that is present but not a string
  // throws in stringField.
  return scenario.contains(key) ? stringField(scenario, key, "scenario") : fallback;
}

Millis wallTimeField(const Json& obj, const char* key, const char* where) {
  std::string text = stringField(obj, key, where);
  auto t = parseLocalWallTime(text);
  if (!t)
    throw ScenarioError(std::string(where) + ": \"" + key + "\" must be a local time " +
                        "YYYY-MM-DDTHH:MM:SS, not \"" + text + "\"");
  return *t;
}

// Which of the five step kinds a step is; exactly one must be present.
std::string stepKind(const Json& step) {
  if (!step.is_object()) throw ScenarioError("a step must be an object, not " + step.dump());
  std::string kind;
  // The kinds are checked in this order, so a step with both "do" and "advance" is reported as
  // having both "advance" and "do".
  for (const char* k : {"advance", "until", "sleep", "hidden", "away", "locked", "busy", "do"}) {
    if (!step.contains(k)) continue;
    if (!kind.empty())
      throw ScenarioError("a step has both \"" + kind + "\" and \"" + k + "\": " + step.dump());
    kind = k;
  }
  if (kind.empty())
    throw ScenarioError(
        "a step needs one of advance, until, sleep, hidden, away, locked, busy, do: " +
        step.dump());
  return kind;
}

// Copying or printing JSON recurses once per level, so a scenario nested
// deeper than any real one is refused before anything is copied. Measured
// without recursion.
constexpr std::size_t kMaxDepth = 256;

bool nestedTooDeeply(const Json& root) {
  // An explicit stack of (node, depth) pairs, with the root at depth 1. 256 nested arrays pass,
  // and 257 fail as soon as the innermost is popped.
  std::vector<std::pair<const Json*, std::size_t>> todo{{&root, 1}};
  while (!todo.empty()) {
    auto [j, depth] = todo.back();
    todo.pop_back();
    if (depth > kMaxDepth) return true;
    if (j->is_structured())
      for (const Json& child : *j) todo.emplace_back(&child, depth + 1);
  }
  return false;
}

// {"busy": "call"|"fullscreen"|"dnd"|false}
BusyReason busyField(const Json& step) {
  const Json& v = step["busy"];
  // Only false is accepted as a boolean; true falls through to the error.
  if (v.is_boolean() && !v.get<bool>()) return BusyReason::None;
  if (v.is_string())
    if (auto r = busyReasonFromName(v.get<std::string>())) return *r;
  throw ScenarioError("busy: must be \"call\", \"fullscreen\", \"dnd\" or false, not " + v.dump());
}

}  // namespace

void useTimeZone(const std::string& tz) {
  const char* dir = std::getenv("TZDIR");
  // TZDIR, when it is set and not empty, replaces the default zone folder.
  std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + tz;
  struct stat st {};
  // The file must exist and be a regular file, so a folder such as "Europe" is refused as a zone.
  if (!zoneNameShape(tz) || tz.find("..") != std::string::npos || stat(path.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    throw ScenarioError("\"tz\": unknown time zone \"" + tz + "\"");
  // TZ and tzset change local time for the whole process, which is what mktime and localtime_r use
  // in the wall-time functions.
  setenv("TZ", tz.c_str(), 1);
  tzset();
}

Runner::Runner(const Json& scenario, EventSink sink, RunLimits limits)
    : limits_(limits), recorder_(clock_, std::move(sink)) {
  if (!scenario.is_object()) throw ScenarioError("the scenario must be a JSON object");
  if (nestedTooDeeply(scenario))
    throw ScenarioError("the scenario is nested more than " + std::to_string(kMaxDepth) +
                        " levels deep");

  // The zone first: every local time below, the start included, is read in it.
  useTimeZone(optionalString(scenario, "tz", "UTC"));
  std::string locale = optionalString(scenario, "locale", "en_US");
  if (!usableLocale(locale)) throw ScenarioError("\"locale\": not a locale id \"" + locale + "\"");
  // The texts' language is the scenario's alone: none named means English,
  // whatever the environment asks for.
  std::string language = optionalString(scenario, "language", "");
  if (!i18n::setLanguage(language))
    throw ScenarioError("\"language\": no translation for \"" + language + "\"");
  // "start" is required and is read in the zone just set.
  clock_.set(wallTimeField(scenario, "start", "scenario"));

  unsigned seed = 0;
  if (scenario.contains("seed")) {
    const Json& s = scenario["seed"];
    if (!s.is_number_integer()) throw ScenarioError("\"seed\" must be a whole number");
    // The value is converted to unsigned, so -1 becomes the largest unsigned value, and wider
    // values are reduced modulo 2 to the power of unsigned's width.
    seed = static_cast<unsigned>(s.is_number_unsigned()
                                     ? s.get<unsigned long long>()
                                     : static_cast<unsigned long long>(s.get<long long>()));
  }
  // A missing "state" becomes an empty object; a present one is not type-checked here before the
  // engine receives it.
  Json state = scenario.contains("state") ? scenario["state"] : Json::object();
  steps_ = scenario.contains("steps") ? scenario["steps"] : Json::array();
  if (!steps_.is_array()) throw ScenarioError("\"steps\" must be a list");

  text_ = std::make_unique<LocaleText>(locale);
  text_->timeZoneChanged();
  EngineDeps deps{clock_, loop_, *text_, observed_, recorder_, EngineHooks{[](const AppState&) {}},
                  seed};
  deps.observer = &recorder_;
  engine_ = std::make_unique<Engine>(state, std::move(deps));
  screens_.attach(*engine_);
}

Runner::~Runner() = default;

void Runner::run() {
  for (const Json& s : steps_) step(s);
  finish();
}

void Runner::advanceTo(Millis until) {
  // The span is never negative here: advance is bounded below by 0, and until is checked against
  // now. Comparing against maxAdvance minus advanced_ avoids adding first. For example, with 366
  // days allowed and 300 already used, a 70-day span throws.
  Millis span = until - clock_.now();
  if (span > limits_.maxAdvance - advanced_)
    throw ScenarioError("the scenario advances the clock by more than " +
                        std::to_string(limits_.maxAdvance / 86400000) + " days in all");
  advanced_ += span;
  loop_.advanceTo(until);
}

void Runner::step(const Json& step) {
  std::string kind = stepKind(step);
  if (kind == "advance") {
    // A single advance is capped at maxAdvance; advanceTo then checks the running total.
    advanceTo(clock_.now() + wholeField(step, "advance", "advance", 0, limits_.maxAdvance));
  } else if (kind == "until") {
    Millis until = wallTimeField(step, "until", "until");
    // A time equal to now is allowed and advances by zero.
    if (until < clock_.now())
      throw ScenarioError("until: " + step["until"].get<std::string>() +
                          " is before the current time " + formatLocalWallTime(clock_.now()));
    advanceTo(until);
  } else if (kind == "sleep") {
    Millis ms = wholeField(step, "sleep", "sleep", 0, limits_.maxSleep);
    // The same running-total check as advanceTo, here against maxSleep.
    if (ms > limits_.maxSleep - slept_)
      throw ScenarioError("the scenario sleeps for more than " +
                          std::to_string(limits_.maxSleep / 86400000) + " days in all");
    slept_ += ms;
    loop_.sleep(ms);
  } else if (kind == "hidden") {
    bool hidden = boolField(step, "hidden", "hidden");
    recorder_.setHidden(hidden);
    // Sets what the recorder reports as pageHidden, and sends the screens a "visible" message with
    // the opposite value.
    screens_.handle({{"t", "visible"}, {"value", !hidden}});
  } else if (kind == "away") {
    engine_->holds().setAway(boolField(step, "away", "away"), clock_.now());
  } else if (kind == "locked") {
    engine_->holds().setLocked(boolField(step, "locked", "locked"));
  } else if (kind == "busy") {
    engine_->holds().setBusy(busyField(step));
  } else {
    runOp(*engine_, screens_.memoForm(), step);
  }
}

void Runner::finish() {
  // The last three events (state, plan, page) come in that order, all stamped with the same time.
  Event state = recorder_.event("state");
  Json saved = toJson(engine_->record());
  // The saved record's members follow "at" and "ev" in the state event.
  for (auto& [key, value] : saved.items()) state[key] = value;
  const AutoSettings& a = engine_->holds().autoSettings();
  state["auto"] = {{"away", a.away}, {"busy", a.busy}, {"breakMins", a.breakMins}};
  recorder_.emit(state);
  Event plan = recorder_.event("plan");
  plan["items"] = toJson(engine_->plan());
  recorder_.emit(plan);
  Event page = recorder_.event("page");
  // Printing and parsing again turns the page's JSON into an ordered Event.
  page["elements"] = Event::parse(page_.dump().dump());
  // "refused" appears only when there is at least one refusal.
  if (!page_.refusals().empty()) page["refused"] = page_.refusals();
  recorder_.emit(page);
}

}  // namespace sm::sim
