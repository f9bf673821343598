#pragma once
// Ids of the page elements the screens write, built once. The page's markup
// must carry them (docs/page-elements.md).

#include <array>
#include <string>

#include "engine/catalogue.h"

namespace sm::screens {

// Per catalogue buddy, in catalogue order.
struct BuddyIds {
  std::string id;
  std::string shelf;  // shelf button
  std::string art;    // drawing inside the shelf button
  std::string name;   // label: name
  std::string what;   // label: "what" line
  std::string arc;    // ring arc
  std::string ring;   // ring text
  std::string card;   // settings card
  std::string mini;   // drawing inside the card
  std::string head;   // card heading
  std::string desc;   // card description
  std::string on;     // card switch
  std::string every;  // interval field (interval buddies)
  std::string less;   // its stepper's "−"
  std::string more;   // its stepper's "+"
  std::string at;     // time field (daily buddy)
  std::string next;   // card "next" line
  std::string tryIt;  // card "Try it" button
};

const std::array<BuddyIds, 5>& buddyIds();

// Day-picker buttons indexed by weekday (0 = Sunday).
using DayIds = std::array<std::string, 7>;
const DayIds& workDayIds();   // wday-N
const DayIds& dailyDayIds();  // day-clock-N
const DayIds& memoDayIds();   // mday-N
const DayIds& tourDayIds();   // tday-N

// Memo form time field i.
std::string memoTimeId(std::size_t i);

}  // namespace sm::screens
