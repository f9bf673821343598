// The table of view batches in tests/page/view_batches.json on the virtual
// page; the end-to-end suite runs the same table on the real page script.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "screens/view/virtual_page.h"

namespace sm::view {
namespace {

using Json = nlohmann::json;

// What the page shows of `id`, in the shape of the expectation `want`.
Json shown(const VirtualPage& page, const std::string& id, const Json& want) {
  Json got = Json::object();
  for (const auto& [key, value] : want.items()) {
    if (key == "exists") got[key] = page.has(id);
    if (key == "text") got[key] = page.text(id);
    if (key == "hidden") got[key] = page.hidden(id);
    if (key == "value") got[key] = page.value(id);
    if (key == "checked") got[key] = page.checked(id);
    if (key == "disabled") got[key] = page.disabled(id);
    if (key == "hasClass" || key == "lacksClass") {
      got[key] = Json::array();
      for (const auto& name : value)
        if (page.hasClass(id, name) == (key == "hasClass")) got[key].push_back(name);
    }
    if (key == "attrs")
      for (const auto& [name, v] : value.items()) {
        const auto attr = page.attr(id, name);
        got[key][name] = attr ? Json(*attr) : Json(nullptr);
      }
    if (key == "css")
      for (const auto& [name, v] : value.items()) got[key][name] = page.css(id, name);
  }
  return got;
}

TEST(ViewBatchesTest, TheVirtualPageAppliesTheTableAsThePageDoes) {
  std::ifstream in(VIEW_BATCHES);
  ASSERT_TRUE(in) << VIEW_BATCHES;
  const Json table = Json::parse(in);
  for (const Json& c : table.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    VirtualPage page;
    for (const Json& batch : c.at("batches")) page.apply(batch.dump());
    EXPECT_EQ(!page.refusals().empty(), c.value("refused", false)) << Json(page.refusals()).dump();
    for (const auto& [id, want] : c.at("expect").items())
      EXPECT_EQ(shown(page, id, want), want) << id;
  }
}

}  // namespace
}  // namespace sm::view
