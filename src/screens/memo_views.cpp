/*
 * Builds view::Json node lists for the settings page. memoListNodes turns each MemoListEntry into
 * a list item with its text, an on/off switch, the schedule line and action buttons.
 * memoTimesNodes builds the form's time row for the current number of times. Buttons carry the
 * memo id or the row index in data-* attributes, and the page reports these back when a button is
 * clicked.
 */
#include "screens/memo_views.h"

#include "base/i18n.h"
#include "screens/page_ids.h"

namespace sm::screens {

using view::Json;

Json memoListNodes(const std::vector<MemoListEntry>& entries,
                   const std::optional<std::string>& tapAgain) {
  Json items = Json::array();
  // With no entries, the list is a single `empty` item holding the hint text instead of returning
  // nothing.
  if (entries.empty()) {
    items.push_back(
        {{"tag", "li"},
         {"cls", "empty"},
         {"text",
          tr("No memos yet. Write one above and Memo will pop up at the times you choose.")}});
    return items;
  }
  for (const auto& e : entries) {
    // Each control is read out with the memo it acts on; two memos of the
    // same text are told apart by their schedule lines.
    std::string which = e.text;
    // Each other entry with the same text adds this entry's line to the label. For two memos "Tea"
    // with lines "Daily 09:00" and "Daily 15:00", the labels read "Tea, Daily 09:00" and "Tea,
    // Daily 15:00".
    for (const auto& other : entries)
      if (&other != &e && other.text == e.text) which += ", " + e.line;
    // The page reports changes of fields that have an id.
    Json input = {
        {"tag", "input"},
        {"id", "mon-" + e.id},
        {"attrs", {{"type", "checkbox"}, {"aria-label", "Memo on: " + which}, {"data-mon", e.id}}}};
    // The switch is checked only by the presence of the attribute, so its value is left empty and
    // off memos simply lack it.
    if (e.on) input["attrs"]["checked"] = "";
    // The lambda captures the entry by reference, so every button it makes carries this entry's id
    // under its own data-* name (data-medit, data-mtry and so on).
    auto action = [&](const char* label, const std::string& name, const char* data) {
      return Json{{"tag", "button"},
                  {"cls", "small"},
                  {"text", label},
                  {"attrs", {{"type", "button"}, {"aria-label", name}, {data, e.id}}}};
    };
    Json actions = Json::array({action("Edit", "Edit memo " + which, "data-medit"),
                                action("Try it", "Try memo " + which, "data-mtry")});
    // Only memos marked `once` get the Repeat every week button.
    if (e.once)
      actions.push_back(
          action("Repeat every week", "Repeat memo " + which + " every week", "data-mweekly"));
    // With no pending delete, tapAgain is empty and never equals an id, so every button reads
    // plain "Delete".
    const bool again = tapAgain == e.id;
    actions.push_back(action(again ? "Tap again to delete" : "Delete",
                             (again ? "Tap again to delete memo " : "Delete memo ") + which,
                             "data-mrm"));
    Json entry = {{"tag", "li"}};
    if (e.off) entry["cls"] = "off";
    entry["kids"] = Json::array({{{"tag", "div"}, {"cls", "mt"}, {"text", e.text}},
                                 {{"tag", "label"},
                                  {"cls", "switch"},
                                  {"attrs", {{"title", tr("Turn this memo on or off")}}},
                                  {"kids", {input, {{"tag", "span"}}}}},
                                 {{"tag", "div"}, {"cls", "ms"}, {"text", e.line}},
                                 {{"tag", "div"}, {"cls", "ma"}, {"kids", actions}}});
    items.push_back(std::move(entry));
  }
  return items;
}

Json memoTimesNodes(std::size_t count) {
  Json items = Json::array({{{"tag", "span"}, {"text", tr("At")}}});
  for (std::size_t i = 0; i < count; ++i) {
    // data-mtime carries the zero-based row index that the controller reads back, while the spoken
    // label counts from 1.
    items.push_back({{"tag", "input"},
                     {"id", memoTimeId(i)},
                     {"cls", "timein"},
                     {"attrs",
                      {{"type", "time"},
                       {"data-mtime", std::to_string(i)},
                       {"aria-label", "Memo time " + std::to_string(i + 1)}}}});
    // Remove buttons appear only with two or more times, matching MemoForm::removeTime, which
    // keeps the last row.
    if (count > 1)
      items.push_back({{"tag", "button"},
                       {"cls", "xbtn"},
                       {"text", "×"},
                       {"attrs",
                        {{"type", "button"},
                         {"data-mdel", std::to_string(i)},
                         {"aria-label", "Remove time " + std::to_string(i + 1)}}}});
  }
  items.push_back({{"tag", "button"},
                   {"id", "memoAddTime"},
                   {"cls", "small"},
                   {"text", tr("+ Add a time")},
                   {"attrs", {{"type", "button"}}}});
  return items;
}

}  // namespace sm::screens
