#pragma once
// The rules of syncing that need no network: what a push adds to the day
// tallies, what an answer from the account means, and how rows the account
// refused are kept and said.

#include <map>
#include <string>
#include <vector>

#include "account/rest_api.h"
#include "account/snapshot.h"

namespace sm::account {

// What an answer means for the rows it carried.
enum class Answer {
  accepted,
  // The account will not take these rows as they are (a check, a limit, a
  // text it cannot store): sending them again changes nothing.
  refused,
  // Nothing is known of the rows (no answer, a server fault, the session,
  // the rate): send them again later.
  retry,
};
Answer meaning(const ApiResult& result);

// A push of day tally counts, added by the account once per id.
struct TallyPush {
  std::string id;
  Json rows;  // [{day, buddy, done, skipped}], the counts to add
};

// The counts this device holds beyond what the account already has from it
// (`accounted`), as rows to add: for each day where any counted buddy grew,
// one row per counted buddy with what grew (never below zero).
Json tallyGrowth(const std::map<std::string, Json>& days,
                 const std::map<std::string, Json>& accounted);
// `days` with each push's rows added.
void addTallies(std::map<std::string, Json>& days, const std::vector<TallyPush>& pushes);

// A random id for a push.
std::string newPushId();

// A row the account refused: kept on this device and not sent again until it
// changes. `prior` is what the base held for the row before it was refused,
// which merges compare with (the account never got the refused content).
struct Refusal {
  std::string label;   // "the memo “Call mum”"
  std::string reason;  // the account's message
  Json prior;
};
// By row key: "settings", "streak", "memo:" + id, "hit:" + day.
using Refusals = std::map<std::string, Refusal>;

// The base with each refused row as it was before the refusal.
AccountSnapshot withPriors(AccountSnapshot base, const Refusals& refused);
// The value of one row in a snapshot (null when absent), and setting it.
Json rowOf(const AccountSnapshot& snap, const std::string& key);
void setRow(AccountSnapshot& snap, const std::string& key, const Json& value);

// What the person is told while rows are refused; empty when none are.
std::string refusalText(const Refusals& refused);

Json toJson(const Refusals& refused);
Refusals refusalsFromJson(const Json& j);
Json toJson(const std::vector<TallyPush>& pushes);
std::vector<TallyPush> tallyPushesFromJson(const Json& j);

}  // namespace sm::account
