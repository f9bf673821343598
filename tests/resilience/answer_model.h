#pragma once
// What the user's answers must have done to the numbers: Done and Skip
// answers to real pop-ups of the counted buddies, per local day and buddy,
// and the streak of Done answers since the day's last Skip.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "engine/catalogue.h"
#include "engine/local_time.h"
#include "engine/state.h"

namespace sm::resilience {

class AnswerModel {
 public:
  void done(const std::string& buddy, Millis at) {
    std::string day = dayKey(localDate(at));
    ++answers_[day][buddy][0];
    if (day != streakDay_) streakDay_ = day, cur_ = 0;
    best_ = std::max(best_, ++cur_);
  }
  void skip(const std::string& buddy, Millis at) {
    std::string day = dayKey(localDate(at));
    ++answers_[day][buddy][1];
    streakDay_ = day;
    cur_ = 0;
  }

  void expectMatches(const AppState& s, Millis now, const std::string& where) const {
    const std::string today = dayKey(localDate(now));
    for (const char* buddy : kCountedBuddies) {
      auto [done, skipped] = answered(today, buddy);
      EXPECT_EQ(valueOr(s.tally.counts, buddy), done) << where << ": today's Done of " << buddy;
      EXPECT_EQ(valueOr(s.tally.skips, buddy), skipped) << where << ": today's Skip of " << buddy;
    }
    // The history holds every day of the run, each with what was answered.
    for (const auto& [day, record] : s.days)
      for (const char* buddy : kCountedBuddies) {
        auto it = record.find(buddy);
        std::array<long long, 2> got =
            it == record.end() ? std::array<long long, 2>{0, 0} : it->second;
        EXPECT_EQ(got, answered(day, buddy)) << where << ": history of " << day << ", " << buddy;
      }
    for (const auto& [day, buddies] : answers_)
      EXPECT_TRUE(s.days.count(day)) << where << ": answers of " << day << " missing";

    long long todaysDone = 0;
    for (const char* buddy : kCountedBuddies) todaysDone += answered(today, buddy)[0];
    long long cur = streakDay_ == today ? cur_ : 0;
    EXPECT_EQ(s.streak.cur, cur) << where << ": streak";
    EXPECT_LE(s.streak.cur, todaysDone) << where << ": streak above the day's Done answers";
    EXPECT_EQ(s.streak.best, best_) << where << ": best streak";
    EXPECT_GE(s.streak.best, s.streak.cur) << where;
  }

 private:
  static long long valueOr(const std::map<std::string, long long>& m, const char* key) {
    auto it = m.find(key);
    return it == m.end() ? 0 : it->second;
  }
  std::array<long long, 2> answered(const std::string& day, const std::string& buddy) const {
    auto d = answers_.find(day);
    if (d == answers_.end()) return {0, 0};
    auto b = d->second.find(buddy);
    return b == d->second.end() ? std::array<long long, 2>{0, 0} : b->second;
  }

  std::map<std::string, std::map<std::string, std::array<long long, 2>>> answers_;
  std::string streakDay_;
  long long cur_ = 0, best_ = 0;
};

}  // namespace sm::resilience
