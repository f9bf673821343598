#pragma once
// The reminders expected over the next seven days.

#include <string>
#include <vector>

#include "engine/locale_text.h"
#include "engine/state.h"

namespace sm {

struct PlanItem {
  std::string buddy;   // catalogue id or "memo"
  std::string due_at;  // ISO-8601 UTC with milliseconds
  std::string title;
  std::string body;
};

inline constexpr std::size_t kPlanMaxItems = 200;

// Keeps members in the order written: the plan's wire text lists buddy,
// due_at, title, body.
using OrderedJson = nlohmann::ordered_json;

std::vector<PlanItem> buildPlan(const AppState& s, Millis now, const LocaleText& text);
// The due moment of the plan's first item; 0 when nothing is expected this week.
Millis firstPlannedAt(const AppState& s, Millis now, const LocaleText& text);
OrderedJson toJson(const std::vector<PlanItem>& plan);

}  // namespace sm
