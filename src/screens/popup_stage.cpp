#include "screens/popup_stage.h"

#include "base/i18n.h"

namespace sm::screens {

using view::Json;
using view::ViewTree;

void fillStage(ViewTree& tree, const PopupView& v) {
  tree.css("pop", "--accent", v.hex);
  // The style sheet keeps, per drawing, the deeper shade of the hue that white
  // text can stand on.
  tree.attr("pop", "data-art", v.character);
  tree.draw("popChar", v.character, "pop");
  tree.text("popTitle", v.title);
  tree.text("popText", v.text);
  Json items = Json::array();
  for (const auto& line : v.list) items.push_back({{"tag", "li"}, {"text", line}});
  tree.list("popList", items);
  tree.hidden("popList", v.list.empty());

  tree.hidden("snoozeBtn", !v.snooze);
  if (v.snooze) tree.text("snoozeBtn", *v.snooze);
  tree.hidden("skipBtn", !v.skip);
  if (v.skip) tree.text("skipBtn", *v.skip);
  tree.text("doneBtn", v.done);

  bool timer = v.timer.has_value();
  tree.hidden("popTimer", !timer);
  tree.hidden("startBtn", !timer);
  // Until the countdown starts, Start carries the accent and Done is plain.
  tree.cls("doneBtn", "plain", timer);
  if (timer) {
    std::string n = std::to_string(*v.timer);
    tree.text("popTimer", n + "s");
    tree.text("startBtn", fmt(trn("Start {n} second", "Start {n} seconds", *v.timer), {{"n", n}}));
  }
  tree.hidden("focusLink", !v.focusLink);
  tree.text("popSay", "");

  tree.hidden("stage", false);
  tree.attr("stage", "data-preview", v.preview ? "1" : "");
  tree.focus("doneBtn");
}

// A screen reader hears the countdown start and end, never every second:
// the seconds go to `popTimer`, which is no live region; `popSay` (a status
// line drawn nowhere) gets the start and the end.
void stageCountdown(ViewTree& tree, const std::string& text, bool startShown) {
  const bool seconds = text.size() > 1 && text.back() == 's' &&
                       text.find_first_not_of("0123456789") == text.size() - 1;
  const std::string* said = tree.textOf("popSay");
  if (!seconds)
    tree.text("popSay", text);
  else if (!said || said->empty())
    tree.text("popSay",
              fmt(tr("Countdown started: {n} seconds."), {{"n", text.substr(0, text.size() - 1)}}));
  tree.text("popTimer", text);
  tree.hidden("popTimer", false);
  tree.hidden("startBtn", !startShown);
  tree.cls("doneBtn", "plain", startShown);
}

void stageMilestone(ViewTree& tree, const std::string& title, const std::string& text) {
  for (const char* id : {"popList", "popTimer", "startBtn", "skipBtn", "focusLink"})
    tree.hidden(id, true);
  tree.cls("doneBtn", "plain", false);
  tree.draw("popChar", "party", "pop");
  tree.text("popTitle", title);
  tree.text("popText", text);
}

void hideStage(ViewTree& tree) { tree.hidden("stage", true); }

}  // namespace sm::screens
