#pragma once
// The markup the memo list and the memo form's time row are drawn from.
// Every user text goes in as a node's plain text or attribute.

#include <optional>
#include <string>
#include <vector>

#include "engine/memos.h"
#include "screens/view/view_tree.h"

namespace sm::screens {

// The list entries; `tapAgain` names the memo whose Delete was just pressed.
view::Json memoListNodes(const std::vector<MemoListEntry>& entries,
                         const std::optional<std::string>& tapAgain);

// "At", one time field per time (ids mtime-0 …, values set separately),
// remove buttons when there is more than one, and "+ Add a time".
view::Json memoTimesNodes(std::size_t count);

}  // namespace sm::screens
