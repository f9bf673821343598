// The view tree's batches (only changes, lists, full views, what the page
// reports) and the page controller's mapping of messages onto the engine,
// including messages it must ignore.
#include <set>

#include "render_fixture.h"
#include "screens/view/json_text.h"
#include "screens/view/view_tree.h"

namespace sm::test {
namespace {

using view::ViewTree;

// Parses a batch string into the JSON array of ops it carries.
Json ops(const std::string& batch) { return Json::parse(batch); }

TEST(ViewTreeTest, SendsOnlyWhatChangedSinceTheLastBatch) {
  ViewTree tree;
  tree.text("a", "one");
  tree.cls("a", "on", true);
  tree.attr("b", "title", "x");
  // The first batch holds one op for each change: the text, the class and the attribute.
  EXPECT_EQ(ops(tree.takeBatch()).size(), 3u);
  tree.text("a", "one");
  tree.cls("a", "on", true);
  tree.attr("b", "title", "x");
  // Setting the same values again sends nothing, written as an empty array "[]".
  EXPECT_EQ(tree.takeBatch(), "[]");
  tree.text("a", "two");
  // Only the state at takeBatch is compared with what was last sent, so a change undone before
  // then produces no op.
  tree.text("a", "one");  // changed and back within one pass
  EXPECT_EQ(tree.takeBatch(), "[]");
  tree.removeAttr("b", "title");
  // Removing an attribute is sent as an attr op whose value is null.
  EXPECT_EQ(ops(tree.takeBatch()),
            Json::parse(R"([{"op":"attr","id":"b","name":"title","value":null}])"));
}

TEST(ViewTreeTest, ElementsInsideAReplacedListGetTheirStateAgain) {
  ViewTree tree;
  Json items = Json::array({{{"tag", "input"}, {"id", "f0"}}});
  tree.list("row", items);
  tree.value("f0", "09:00");
  tree.takeBatch();
  Json two = Json::array({{{"tag", "input"}, {"id", "f0"}}, {{"tag", "input"}, {"id", "f1"}}});
  // f1's value is set before the list that creates it, yet it is still sent with the new list.
  tree.value("f1", "10:00");
  tree.list("row", two);
  Json batch = ops(tree.takeBatch());
  ASSERT_EQ(batch.size(), 3u);
  // The order of the two value ops is not fixed, so their ids are compared as a set.
  EXPECT_EQ(batch[0]["op"], "list");  // first, so the new elements exist
  std::set<std::string> ids = {batch[1]["id"], batch[2]["id"]};
  EXPECT_EQ(ids, (std::set<std::string>{"f0", "f1"}));

  // Going back to the one-item list drops f1, so a later full view no longer names it.
  tree.list("row", items);  // f1 is gone: the full view leaves it out
  tree.takeBatch();
  std::string full = tree.fullView();
  EXPECT_EQ(full.find(R"("id":"f1")"), std::string::npos);
  // A full view always begins with a reset op.
  EXPECT_EQ(ops(full)[0]["op"], "reset");
}

// pageShowsValue records what the page reports; passing false (the engine clamped 500) makes the
// unchanged 240 go out again marked as an answer, while true makes the page's empty value the
// tree's own, so valueOf reads it back.
TEST(ViewTreeTest, WhatThePageReportsDecidesWhetherAValueIsSentAgain) {
  ViewTree tree;
  tree.value("n", "240");
  tree.value("t", "09:00");
  tree.takeBatch();
  tree.pageShowsValue("n", "500", false);  // the engine clamped it: write back
  tree.pageShowsValue("t", "", true);      // refused time: the field keeps it
  tree.value("n", "240");
  EXPECT_EQ(ops(tree.takeBatch()),
            Json::parse(R"([{"op":"prop","id":"n","name":"value","value":"240","answer":true}])"));
  EXPECT_EQ(*tree.valueOf("t"), "");
  tree.pageShowsFlag("c", "checked", true);
  tree.flag("c", "checked", true);
  // A flag the page already reports as set is not sent again when the view sets it too.
  EXPECT_EQ(tree.takeBatch(), "[]");
}

TEST(ViewTreeTest, TextsAreValidJsonWhateverTheirBytes) {
  ViewTree tree;
  // The explicit length of 17 keeps every byte, including the control byte and the lone 0xFF and
  // 0xC3 at the end.
  tree.text("a", std::string("\"<b>\"\\\n\x01 caf\xC3\xA9 \xFF\xC3", 17));
  Json batch = ops(tree.takeBatch());
  // Quotes, backslash, newline and the control byte survive the round trip through JSON, and each
  // invalid UTF-8 byte becomes U+FFFD (EF BF BD).
  EXPECT_EQ(batch[0]["value"], "\"<b>\"\\\n\x01 café \xEF\xBF\xBD\xEF\xBF\xBD");
  // trimmedDecimal drops trailing zeros, and a negative value that rounds to zero comes out as "0"
  // with no minus sign; jsNumber writes whole numbers without a decimal point.
  EXPECT_EQ(view::trimmedDecimal(138.2, 2), "138.2");
  EXPECT_EQ(view::trimmedDecimal(-0.001, 2), "0");
  EXPECT_EQ(view::jsNumber(22.5), "22.5");
  EXPECT_EQ(view::jsNumber(45), "45");
}

using ControllerTest = RenderTest;

TEST_P(ControllerTest, NothingChangedMeansNothingSent) {
  clock.set(local(2024, 3, 5, 20, 0));  // off duty: every countdown stands still
  start();
  std::size_t sent = batches.size();
  controller->render();
  controller->render();
  tick(5);
  // Repeated renders and ticks that change nothing send no batch at all.
  EXPECT_EQ(batches.size(), sent);
  engine->holds().pauseHour();
  // Pausing changes the view, and that change goes out as exactly one batch.
  EXPECT_EQ(batches.size(), sent + 1);
}

// While a field has focus and holds typed text that no change message has sent yet, the ticks
// leave it alone.
TEST_P(ControllerTest, AFocusedFieldIsNeverWrittenWhileTheUserTypes) {
  start();
  for (const char* id : {"targetIn", "fMins"}) {
    page->userFocus(id);
    page->userTypes(id, "5");  // typing: no change message yet
    std::size_t before = batches.size();
    tick(3);
    for (std::size_t i = before; i < batches.size(); ++i)
      EXPECT_EQ(batches[i].find(std::string(R"("id":")") + id + "\""), std::string::npos) << id;
    EXPECT_EQ(page->value(id), "5");
  }
}

// Enter keeps the focus in the field; leaving it drops the focus. Either
// way the field ends up showing what the engine took.
TEST_P(ControllerTest, AnEnteredNumberShowsWhatTheEngineTook) {
  struct Case {
    const char* id;
    const char* typed;
    const char* shown;
  };
  // Each case runs twice: once with focus kept on the field while the value is entered, as Enter
  // does, and once with focus cleared, as leaving the field does.
  for (bool keepsFocus : {true, false}) {
    // The shown column is what the engine took, not what was typed: 500 water becomes 240, 1 or an
    // empty field becomes 5, a target of 1000 becomes 100, 1000 focus minutes become 480, and 2
    // become 45.
    for (const Case& c : {Case{.id = "ev-water", .typed = "500", .shown = "240"},
                          Case{.id = "ev-water", .typed = "1", .shown = "5"},
                          Case{.id = "ev-water", .typed = "", .shown = "5"},
                          Case{.id = "targetIn", .typed = "1000", .shown = "100"},
                          Case{.id = "fMins", .typed = "1000", .shown = "480"},
                          Case{.id = "fMins", .typed = "2", .shown = "45"}}) {
      SCOPED_TRACE(std::string(c.id) + " typed " + c.typed + (keepsFocus ? " Enter" : " blur"));
      start();
      if (std::string(c.id) == "ev-water") type(c.id, "240");  // the clamp, not the old value
      if (std::string(c.id) == "fMins") type(c.id, "480");
      if (std::string(c.id) == "targetIn") type(c.id, "100");
      page->userFocus(keepsFocus ? c.id : "");
      type(c.id, c.typed);
      EXPECT_EQ(page->value(c.id), c.shown);
      // Typing on afterwards is the user's again.
      page->userFocus(c.id);
      page->userTypes(c.id, "7");
      // Once the taken value is shown, later typing in the focused field is no longer overwritten
      // by ticks.
      tick(2);
      EXPECT_EQ(page->value(c.id), "7");
    }
  }
}

TEST_P(ControllerTest, HiddenPageGetsTheWholeViewWhenItShowsAgain) {
  start();
  send({{"t", "visible"}, {"value", false}});
  std::size_t sent = batches.size();
  tick(10);
  engine->holds().pauseHour();
  // While the page is hidden, nothing is sent even though pausing changed the view, so the page
  // still shows paused as hidden.
  EXPECT_EQ(batches.size(), sent);
  EXPECT_TRUE(page->hidden("paused"));
  send({{"t", "visible"}, {"value", true}});
  // Showing the page again sends a single batch that begins with reset and brings the missed
  // change.
  ASSERT_EQ(batches.size(), sent + 1);
  EXPECT_EQ(ops(batches.back())[0]["op"], "reset");
  EXPECT_FALSE(page->hidden("paused"));
  send({{"t", "ready"}});  // a reloaded page: everything again
  EXPECT_EQ(ops(batches.back())[0]["op"], "reset");
  EXPECT_EQ(page->resets(), 3);  // the first view, showing again, reloading
}

// Every message is checked against its done predicate, which must be false before sending, so no
// case can pass without its message.
TEST_P(ControllerTest, MessagesMapOntoEngineOperations) {
  struct Case {
    const char* name;
    Json message;
    std::function<bool(const Engine&, const screens::MemoForm&)> done;
  };
  auto click = [](Json data, const char* id = "") {
    return Json{{"t", "click"}, {"id", id}, {"data", data}};
  };
  auto change = [](const char* id, Json value) {
    Json m = {{"t", "change"}, {"id", id}, {"data", Json::object()}};
    // A boolean goes under "checked" and any other value under "value", just as the page reports
    // check boxes and fields.
    m[value.is_boolean() ? "checked" : "value"] = value;
    return m;
  };
  // Worked values from the starting state: a step of -5 takes water to 40, tstep 1 takes the
  // target to 11, wday 6 adds day 6 to days 1 to 5, and a typed 62 focus minutes is taken as 60.
  Case cases[] = {
      {.name = "try",
       .message = click({{"try", "water"}}),
       .done = [](auto& e, auto&) { return e.popups().currentPopup() == "water"; }},
      {.name = "step",
       .message = click({{"step", "-5"}, {"id", "water"}}),
       .done = [](auto& e, auto&) { return e.S().b.at("water").every == 40; }},
      {.name = "tstep",
       .message = click({{"tstep", "1"}}),
       .done = [](auto& e, auto&) { return e.S().target == 11; }},
      {.name = "fmode",
       .message = click({{"fmode", "timer"}}),
       .done = [](auto& e, auto&) { return e.S().focus.mode == FocusMode::Timer; }},
      {.name = "fmin",
       .message = click({{"fmin", "90"}}),
       .done = [](auto& e, auto&) { return e.S().focus.mins == 90; }},
      {.name = "wday",
       .message = click({{"wday", "6"}}),
       .done = [](auto& e,
                  auto&) { return e.S().work.days == std::vector<int>{1, 2, 3, 4, 5, 6}; }},
      {.name = "day",
       .message = click({{"day", "0"}, {"id", "clock"}}),
       .done = [](auto& e, auto&) { return e.S().b.at("clock").days.back() == 0; }},
      {.name = "mmode",
       .message = click({{"mmode", "weekly"}}),
       .done = [](auto&, auto& form) { return form.draft().mode == MemoMode::Weekly; }},
      {.name = "mday",
       .message = click({{"mday", "3"}}),
       .done = [](auto&, auto& form) { return form.draft().days == std::vector{3}; }},
      {.name = "add time",
       .message = click(Json::object(), "memoAddTime"),
       .done = [](auto&, auto& form) { return form.draft().times.size() == 2; }},
      {.name = "resume",
       .message = click(Json::object(), "resumeBtn"),
       .done = [](auto& e, auto&) { return e.S().pausedUntil == 0; }},
      {.name = "fMins",
       .message = change("fMins", "62"),
       .done = [](auto& e, auto&) { return e.S().focus.mins == 60; }},
      {.name = "workStart",
       .message = change("workStart", "08:30"),
       .done = [](auto& e, auto&) { return e.S().work.start == "08:30"; }},
      {.name = "workOn",
       .message = change("workOn", false),
       .done = [](auto& e, auto&) { return !e.S().work.on; }},
      {.name = "at-clock",
       .message = change("at-clock", "18:00"),
       .done = [](auto& e, auto&) { return e.S().b.at("clock").at == "18:00"; }},
      {.name = "on-eyes",
       .message = change("on-eyes", false),
       .done = [](auto& e, auto&) { return !e.S().b.at("eyes").on; }},
      {.name = "frontOn",
       .message = change("frontOn", false),
       .done = [](auto& e, auto&) { return !e.S().front; }},
      {.name = "focusOn",
       .message = change("focusOn", true),
       .done = [](auto& e, auto&) { return e.S().focus.on; }},
      {.name = "fFrom",
       .message = change("fFrom", "13:00"),
       .done = [](auto& e, auto&) { return e.S().focus.from == "13:00"; }},
      {.name = "memoDate",
       .message = change("memoDate", "2024-04-01"),
       .done = [](auto&, auto& form) { return form.draft().date == "2024-04-01"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts paused a minute ahead so that resumeBtn has a pause to clear.
    start({{"pausedUntil", clock.now() + 60000}});
    EXPECT_FALSE(c.done(*engine, controller->memoForm()));
    send(c.message);
    EXPECT_TRUE(c.done(*engine, controller->memoForm()));
  }
}

// None of these messages may throw, and afterwards the engine state, the memo draft's times and
// the stage must match what they were before.
TEST_P(ControllerTest, MessagesItCannotUseChangeNothingAndNeverThrow) {
  start(
      {{"memos", {{{"id", "1"}, {"text", "Tea"}, {"date", "2024-03-08"}, {"times", {"10:00"}}}}}});
  Json before = toJson(engine->S());
  auto draftBefore = controller->memoForm().draft().times;
  // Out-of-range steps and days, indices beyond the memo list, unknown ids, wrongly typed fields
  // and messages that are not objects at all.
  Json junk[] = {
      {{"t", "click"}, {"id", ""}, {"data", {{"step", "5"}, {"id", "clock"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"step", "50"}, {"id", "water"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"wday", "7"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"wday", "-1"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"day", "2"}, {"id", "water"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"mdel", "99"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"mdel", "-1"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"fmin", "30"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"tstep", "2"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"fmode", "forever"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"mmode", "daily"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"medit", "missing"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"mweekly", "missing"}}}},
      {{"t", "click"}, {"id", ""}, {"data", {{"mrm", "missing"}}}},
      {{"t", "click"}, {"id", ""}, {"data", Json::array({1, 2})}},
      {{"t", "click"}, {"id", 5}},
      {{"t", "change"}, {"id", "ev-clock"}, {"value", "50"}},
      {{"t", "change"}, {"id", "at-water"}, {"value", "18:00"}},
      {{"t", "change"}, {"id", "on-nobody"}, {"checked", false}},
      {{"t", "change"}, {"id", "mtime-7"}, {"value", "11:00"}, {"data", {{"mtime", "7"}}}},
      {{"t", "change"}, {"id", "workStart"}, {"value", "8 o'clock"}},
      {{"t", "change"}, {"id", "targetIn"}},
      {{"t", "change"}, {"id", "workOn"}, {"checked", "yes"}},
      {{"t", "key"}, {"key", "Enter"}},
      {{"t", "fonts"}, {"ascent", 1e9}, {"descent", 0}},
      {{"t", 42}},
      Json::object(),
      Json::array({1}),
      "click",
  };
  for (const auto& m : junk) EXPECT_NO_THROW(send(m)) << m.dump();
  EXPECT_EQ(toJson(engine->S()), before);
  EXPECT_EQ(controller->memoForm().draft().times, draftBefore);
  EXPECT_FALSE(engine->popups().isShowing());
}

// Messages the controller does not handle itself go to forwarded in the order they arrive: the
// submit, hideBtn, the second signOutBtn and the link make four.
TEST_P(ControllerTest, MessagesOfOtherPartsAreHandedOn) {
  start();
  send({{"t", "submit"}, {"id", "emailForm"}});
  click("hideBtn");
  click("signOutBtn");  // asked first: only the yes goes on
  // The first signOutBtn click only changes its label to ask for a yes, and it is not forwarded.
  EXPECT_EQ(page->text("signOutBtn"), "Yes, sign out");
  click("signOutBtn");
  send({{"t", "link"}, {"href", "https://example.com"}});
  ASSERT_EQ(forwarded.size(), 4u);
  EXPECT_EQ(forwarded[1]["id"], "hideBtn");
  EXPECT_EQ(forwarded[2]["id"], "signOutBtn");
  // Once the yes has been handed on, the button goes back to its first label.
  EXPECT_EQ(page->text("signOutBtn"), "Sign out");
}

// A controller with no engine parts draws nothing on render and forwards a click it would
// otherwise handle, yet its view can still be written and flush sends that write.
TEST_P(ControllerTest, BeforeTheEngineIsAttachedNothingIsDrawnAndMessagesAreHandedOn) {
  screens::PageController early(
      [this](const std::string& b) { batches.push_back(b); },
      {nullptr, nullptr, [this](const Json& m) { forwarded.push_back(m); }, {}});
  early.render();
  early.handle({{"t", "click"}, {"id", "doneBtn"}, {"data", Json::object()}});
  EXPECT_TRUE(batches.empty());
  EXPECT_EQ(forwarded.size(), 1u);
  early.view().hidden("gateEmail", false);  // the gate writes through the same view
  early.flush();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_NE(batches[0].find("gateEmail"), std::string::npos);
}

// The controller tests run once per entry in kSettings as well.
INSTANTIATE_TEST_SUITE_P(Locales, ControllerTest, ::testing::ValuesIn(kSettings), settingName);

}  // namespace
}  // namespace sm::test
