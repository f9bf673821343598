#pragma once
// Merging the account with a device copy that changed while the device was
// not in touch with it. Each device keeps the snapshot it last synced with
// (the base): a row or member that changed only on the account is taken, one
// that changed only here is kept (and pushed), and where both changed the
// later change wins, by the account's time (the database stamps each change;
// this device's edits are stamped with its clock corrected to the account's).
// Each settings member counts on its own, and within the buddies and the
// working hours each buddy and each member. A memo removed on the account
// wins over an older edit here, and loses to a newer one. Day tallies are
// counters: each side keeps what it added since the base; days reached on
// either side stay reached.

#include <map>
#include <string>

#include "account/snapshot.h"

namespace sm::account {

// When this device last changed each row or member, in the account's time:
// "settings.hats", "settings.buddies.water", "settings.work.start",
// "streak" and "memo:" + id (a removal included). A copy from before members
// were told apart has "settings" for the whole row.
using EditTimes = std::map<std::string, Millis>;

// The rows of `before` and `after` that differ, under the keys of EditTimes.
std::vector<std::string> changedRows(const AccountSnapshot& before, const AccountSnapshot& after);

// The merged snapshot. `remote` is the account as just loaded (its
// `updated_at` columns say when it changed); `today` is today's DayKey.
AccountSnapshot mergeWithAccount(const AccountSnapshot& base, const AccountSnapshot& here,
                                 const EditTimes& hereEdits, const AccountRows& remote,
                                 const std::string& today);

}  // namespace sm::account
