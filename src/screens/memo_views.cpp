#include "screens/memo_views.h"

#include "base/i18n.h"
#include "screens/page_ids.h"

namespace sm::screens {

using view::Json;

Json memoListNodes(const std::vector<MemoListEntry>& entries,
                   const std::optional<std::string>& tapAgain) {
  Json items = Json::array();
  if (entries.empty()) {
    items.push_back(
        {{"tag", "li"},
         {"cls", "empty"},
         {"text",
          tr("No memos yet. Write one above and Memo will pop up at the times you choose.")}});
    return items;
  }
  for (const auto& e : entries) {
    // The page reports changes of fields that have an id.
    Json input = {
        {"tag", "input"},
        {"id", "mon-" + e.id},
        {"attrs", {{"type", "checkbox"}, {"aria-label", tr("Memo on")}, {"data-mon", e.id}}}};
    if (e.on) input["attrs"]["checked"] = "";
    auto action = [&](const std::string& label, const char* data) {
      return Json{{"tag", "button"},
                  {"cls", "small"},
                  {"text", label},
                  {"attrs", {{"type", "button"}, {data, e.id}}}};
    };
    Json actions =
        Json::array({action(tr("Edit"), "data-medit"), action(tr("Try it"), "data-mtry")});
    if (e.once) actions.push_back(action(tr("Repeat every week"), "data-mweekly"));
    actions.push_back(
        action(tapAgain == e.id ? tr("Tap again to delete") : tr("Delete"), "data-mrm"));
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
    items.push_back({{"tag", "input"},
                     {"id", memoTimeId(i)},
                     {"cls", "timein"},
                     {"attrs",
                      {{"type", "time"},
                       {"data-mtime", std::to_string(i)},
                       {"aria-label", fmt(tr("Time {n}"), {{"n", std::to_string(i + 1)}})}}}});
    if (count > 1)
      items.push_back({{"tag", "button"},
                       {"cls", "xbtn"},
                       {"text", "×"},
                       {"attrs",
                        {{"type", "button"},
                         {"data-mdel", std::to_string(i)},
                         {"aria-label", tr("Remove this time")}}}});
  }
  items.push_back({{"tag", "button"},
                   {"id", "memoAddTime"},
                   {"cls", "small"},
                   {"text", tr("+ Add a time")},
                   {"attrs", {{"type", "button"}}}});
  return items;
}

}  // namespace sm::screens
