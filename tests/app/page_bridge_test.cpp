// The page bridge: only messages of the fixed list, with the right fields of
// the right types, reach a handler; batches wait for the page.

#include "app/page_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sm::app {
namespace {

// Registers a recording handler for every kind that pageMessages() lists. It also captures each
// batch the bridge sends toward the page in `sent`, so a test sees both directions.
class PageBridgeTest : public ::testing::Test {
 protected:
  std::vector<std::string> sent;
  std::vector<std::string> handled;
  PageBridge bridge{[this](const std::string& batch) { sent.push_back(batch); }};

  void SetUp() override {
    for (const auto& spec : pageMessages())
      bridge.on(spec.kind, [this](const nlohmann::json& m) { handled.push_back(m.dump()); });
  }
};

// Lists one valid shape for each kind. A click needs a data map of texts and an id, which may be
// empty, and a change carries exactly one of value or checked. The count check shows that each
// shape reached its handler.
TEST_F(PageBridgeTest, EveryKindOfTheListIsAccepted) {
  const char* accepted[] = {
      R"({"t":"click","data":{"buddy":"water"},"id":""})",
      R"({"t":"change","id":"frontOn","data":{},"checked":true})",
      R"({"t":"change","id":"every-water","data":{"buddy":"water"},"value":"30"})",
      R"({"t":"input","id":"memoText","value":"Call Mum"})",
      R"({"t":"submit","id":"emailForm"})",
      R"({"t":"key","key":"Escape"})",
      R"({"t":"visible","value":false})",
      R"({"t":"drag"})",
      R"({"t":"fonts","ascent":71.5,"descent":1})",
      R"({"t":"ready"})",
      R"({"t":"link","href":"https://example.org/help"})",
      R"({"t":"maximise"})",
      R"({"t":"cardSize","height":512.25})",
      R"({"t":"error","text":"boom"})",
      R"({"t":"quit_app"})",
  };
  for (const char* text : accepted) bridge.receive(text);
  EXPECT_EQ(handled.size(), std::size(accepted));
}

TEST_F(PageBridgeTest, AMessageOutsideTheListChangesNothing) {
  // Along with the list below, a 1001-character input value and an error text of 17000 characters
  // are refused, so both field and message lengths are bounded.
  const std::string longText(1001, 'x');
  const std::string tooBig = R"({"t":"error","text":")" + std::string(17000, 'x') + R"("})";
  const char* refused[] = {
      "",
      "not json",
      "[]",
      R"("click")",
      R"({"op":"click","data":{},"id":"a"})",           // no kind
      R"js({"t":"eval","code":"alert(1)"})js",          // unknown kind
      R"({"t":"click","id":"a"})",                      // missing data
      R"({"t":"click","data":{},"id":"a","extra":1})",  // unexpected field
      R"({"t":"click","data":{"k":1},"id":"a"})",       // map of texts only
      R"({"t":"click","data":[],"id":"a"})",
      R"({"t":"visible","value":"false"})",  // a text, not yes/no
      R"({"t":"cardSize","height":"500"})",
      R"({"t":"change","id":"x","data":{}})",  // neither value nor checked
      R"({"t":"change","id":"x","data":{},"value":"1","checked":true})",  // both
      R"({"t":7})",
  };
  for (const char* text : refused) bridge.receive(text);
  bridge.receive(R"({"t":"input","id":"memoText","value":")" + longText + R"("})");
  bridge.receive(tooBig);
  // A refused message reaches no handler, and since no valid ready arrived, nothing reaches the
  // page either.
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(sent.empty());
}

TEST_F(PageBridgeTest, BatchesWaitForTheReadyPageAndReachItAsAsciiJson) {
  // Both batches are held because the page has not said it is ready.
  bridge.send(R"([{"op":"text","id":"a","value":"1"}])");
  // The value mixes a non-ASCII apostrophe, quotes and a closing script tag, so the escaping on
  // the way to the page is tested.
  bridge.send(nlohmann::json::array(
                  {{{"op", "text"}, {"id", "b"}, {"value", "We\u2019ll \"see\" </script>"}}})
                  .dump());
  EXPECT_TRUE(sent.empty());

  bridge.receive(R"({"t":"ready"})");
  // On ready, the two held batches go out merged as one batch of two operations.
  ASSERT_EQ(sent.size(), 1u);
  const auto batch = nlohmann::json::parse(sent[0]);
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[1]["value"], "We\u2019ll \"see\" </script>");
  // Every byte sent is below 0x80, so the apostrophe travels as a JSON escape while the parsed
  // value still matches.
  for (char c : sent[0]) EXPECT_LT(static_cast<unsigned char>(c), 0x80);

  bridge.send(R"([{"op":"scroll"}])");
  // Once the page is ready, a batch goes straight through.
  EXPECT_EQ(sent.size(), 2u);

  bridge.pageLoading();  // a reload: hold again until the new page is ready
  bridge.send(R"([{"op":"scroll"}])");
  EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
}  // namespace sm::app
