/*
 * Turns the desktop's presence report and this device's away and busy switches into holds and
 * their wording. busyHoldFor picks the one busy reason that holds reminders back, while
 * holdReasons lists every automatic reason in force. noteHeld folds repeated texts into one
 * HeldLine, and heldLineText prints that line with a time formatter the caller passes in. The
 * switches travel as a small JSON record.
 */
#include "engine/presence.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/i18n.h"

namespace sm {

// None leaves the switch and falls through to the empty name; holdReasons checks for None first,
// so it never emits that name.
const char* busyReasonName(BusyReason r) {
  switch (r) {
    case BusyReason::Call:
      return "call";
    case BusyReason::FullScreen:
      return "fullscreen";
    case BusyReason::Dnd:
      return "dnd";
    case BusyReason::None:
      break;
  }
  return "";
}

// Only the three real reasons are tried, so "", "none" or any unknown name gives nullopt rather
// than None.
std::optional<BusyReason> busyReasonFromName(const std::string& name) {
  for (BusyReason r : {BusyReason::Call, BusyReason::FullScreen, BusyReason::Dnd})
    if (name == busyReasonName(r)) return r;
  return std::nullopt;
}

std::string busyHoldText(BusyReason r) {
  switch (r) {
    case BusyReason::Call:
      return tr("Holding reminders: you’re in a call");
    case BusyReason::FullScreen:
      return tr("Holding reminders: something is full screen");
    case BusyReason::Dnd:
      return tr("Holding reminders: do not disturb is on");
    case BusyReason::None:
      break;
  }
  return "";
}

// Call and None share kCall, so a catch-up with no recorded reason reads as one after a call. Each
// table is a function-local static, so the returned reference outlives the call.
const CatchUpTexts& catchUpTexts(BusyReason r) {
  static const CatchUpTexts kCall = {
      N_("Call’s over!"),
      N_("We held your reminders while you were in a call. Here’s what came up meanwhile."),
      N_("While you were in a call: "), N_("Catch-up after your call")};
  static const CatchUpTexts kFullScreen = {
      N_("Back from full screen!"),
      N_("We held your reminders while something was full screen. Here’s what came up meanwhile."),
      N_("While something was full screen: "), N_("Catch-up after full screen")};
  static const CatchUpTexts kDnd = {
      N_("Do not disturb is off!"),
      N_("We held your reminders while do not disturb was on. Here’s what came up meanwhile."),
      N_("While do not disturb was on: "), N_("Catch-up after do not disturb")};
  switch (r) {
    case BusyReason::FullScreen:
      return kFullScreen;
    case BusyReason::Dnd:
      return kDnd;
    case BusyReason::Call:
    case BusyReason::None:
      break;
  }
  return kCall;
}

// Matching is by exact text. The min and max keep the true span even when times arrive out of
// order: notes at 10:05, 11:45 and 10:30 give first 10:05, last 11:45, count 3.
void noteHeld(std::vector<HeldLine>& lines, const std::string& text, Millis at) {
  for (auto& line : lines)
    if (line.text == text) {
      line.first = std::min(line.first, at);
      line.last = std::max(line.last, at);
      ++line.count;
      return;
    }
  lines.push_back({text, at, at, 1});
}

std::string heldLineText(const HeldLine& line, const std::function<std::string(Millis)>& time) {
  if (line.count <= 1) return line.text + ", " + time(line.first);
  return line.text + " ×" + std::to_string(line.count) + ", " + time(line.first) + "–" +
         time(line.last);
}

// 7.5 → floor(8.0) = 8; 0.2 → 0 → clamped to 1; 90 → 60; NaN or infinity → kDefaultBreakMins.
int clampBreakMins(double minutes) {
  if (!std::isfinite(minutes)) return kDefaultBreakMins;
  return static_cast<int>(std::clamp(std::floor(minutes + 0.5), 1.0, 60.0));
}

AutoSettings autoSettingsFromJson(const std::string& text) {
  AutoSettings a;
  // With exceptions off, bad text yields a discarded value, which is not an object, so every field
  // keeps its default.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return a;
  // Each key is type-checked on its own, so a key of the wrong type keeps only that field's
  // default.
  if (auto it = j.find("away"); it != j.end() && it->is_boolean()) a.away = it->get<bool>();
  if (auto it = j.find("busy"); it != j.end() && it->is_boolean()) a.busy = it->get<bool>();
  if (auto it = j.find("breakMins"); it != j.end() && it->is_number())
    a.breakMins = clampBreakMins(it->get<double>());
  return a;
}

std::string autoSettingsToJson(const AutoSettings& a) {
  return nlohmann::json{{"away", a.away}, {"busy", a.busy}, {"breakMins", a.breakMins}}.dump();
}

BusyReason busyHoldFor(const PresenceReport& p, const AutoSettings& a, bool focusing) {
  return a.busy && !focusing ? p.busy : BusyReason::None;
}

std::vector<std::string> holdReasons(const PresenceReport& p, const AutoSettings& a) {
  std::vector<std::string> out;
  // Time away counts only while no busy reason is reported, but a lock counts even when busy.
  if (a.away && p.away && p.busy == BusyReason::None) out.push_back("away");
  if (a.away && p.locked) out.push_back("locked");
  if (a.busy && p.busy != BusyReason::None) out.push_back(busyReasonName(p.busy));
  return out;
}

}  // namespace sm
