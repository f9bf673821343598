/*
 * Runs the first-run tour dialog as a step counter from 1 to kSteps and writes it into a ViewTree.
 * open, next, back and close move the step and set needsDraw_. render, called on each pass, keeps
 * the body class and the dialog's hidden flag in line with open_, and rebuilds the step's content
 * only when needsDraw_ is set. Step content is sent as list nodes whose ids then receive draw
 * operations. On step 3, render also copies the settings' work-day pressed states onto the tour's
 * day buttons on every pass.
 */
#include "screens/welcome_tour.h"

#include <array>

#include "base/i18n.h"
#include "engine/buddy_looks.h"
#include "engine/catalogue.h"
#include "screens/page_ids.h"

namespace sm::screens {
namespace {

using view::Json;
using view::ViewTree;

// Step content uses the page's plain node tags: headings are h2 of class
// "th" (the dialog's own name is its title), paragraphs divs of class "tp"
// (notes also "hnote").
Json node(const char* tag, const std::string& text, const char* cls = nullptr) {
  // cls is set only when given, so plain spans and bolds carry just a tag and text.
  Json n = {{"tag", tag}, {"text", text}};
  if (cls) n["cls"] = cls;
  return n;
}

Json heading(const std::string& text) { return node("h2", text, "th"); }

Json para(const std::string& text) { return node("div", text, "tp"); }

Json note(const std::string& text) { return node("div", text, "tp hnote"); }

// Tilly, Gulp, Specs and Penny, drawn into tchar-<first> … by draw operations.
Json characterRow(int first) {
  // Four empty divs with ids tchar-first to tchar-first+3; step 1 uses 0 to 3 and the last step
  // uses 10 to 13.
  Json kids = Json::array();
  for (int i = 0; i < 4; ++i)
    kids.push_back({{"tag", "div"}, {"id", "tchar-" + std::to_string(first + i)}, {"cls", "tc"}});
  return {{"tag", "div"}, {"cls", "tchars"}, {"kids", kids}};
}

Json buddyList() {
  // What each does, in the order of the buddy table.
  static constexpr std::array<const char*, kBuddyLooks.size()> kPhrases = {
      N_(" reminds you to stretch"),      N_(" reminds you to drink water"),
      N_(" helps you rest your eyes"),    N_(" checks you're sitting up tall"),
      N_(" tells you when to wind down"), N_(" shows reminders you write yourself"),
  };
  Json items = Json::array();
  // Each row holds a dot, whose --c custom property carries the look's colour as hex, and a span
  // with the bold name and the phrase of the same index. The phrases begin with a space so they
  // read on from the name.
  for (std::size_t i = 0; i < kBuddyLooks.size(); ++i) {
    const BuddyLook& look = kBuddyLooks[i];
    items.push_back(
        {{"tag", "div"},
         {"cls", "ti"},
         {"kids",
          {{{"tag", "span"}, {"cls", "tdot"}, {"attrs", {{"--c", hexColour(look.rgb)}}}},
           {{"tag", "span"},
            {"kids",
             Json::array({node("b", std::string(look.name)), node("span", tr(kPhrases[i]))})}}}}});
  }
  return {{"tag", "div"}, {"cls", "tlist"}, {"kids", items}};
}

// Reads the wanted aria-pressed, not the sent one; anything but "true", including no attribute,
// gives "false".
const char* pressedOf(const ViewTree& tree, const std::string& id) {
  auto v = tree.attrOf(id, "aria-pressed");
  return v && *v == "true" ? "true" : "false";
}

}  // namespace

// Opening always restarts at step 1 and remembers the user, so that close can mark the tour seen
// for them.
void WelcomeTour::open(const std::string& userId) {
  open_ = true;
  step_ = 1;
  user_ = userId;
  needsDraw_ = true;
}

// Does nothing when already closed, so the seen flag is set at most once per opening. A null flags
// or an empty user skips marking.
void WelcomeTour::close(TourSeenFlags* flags) {
  if (!open_) return;
  open_ = false;
  needsDraw_ = false;
  if (flags && !user_.empty()) flags->markSeen(user_);
}

// On the last step, next closes the tour instead of advancing, which marks it seen.
void WelcomeTour::next(TourSeenFlags* flags) {
  if (!open_) return;
  if (step_ >= kSteps) {
    close(flags);
    return;
  }
  ++step_;
  needsDraw_ = true;
}

// On step 1 the step stays the same, but needsDraw_ is still set, so the step is rebuilt.
void WelcomeTour::back() {
  if (!open_) return;
  if (step_ > 1) --step_;
  needsDraw_ = true;
}

void WelcomeTour::render(ViewTree& tree, AlertsState* alerts) {
  // Written on every pass, even while closed, so closing hides the dialog on the next pass.
  tree.cls("body", "touring", open_);
  tree.hidden("tour", !open_);
  if (!open_) return;
  // On the pass that draws step 3, the day buttons are listed first and then receive aria-pressed
  // below in the same pass.
  if (needsDraw_) {
    drawStep(tree, alerts);
    needsDraw_ = false;
  }
  // Step 3's day picker shows exactly what the settings' picker shows.
  if (step_ == 3)
    for (int d = 0; d < 7; ++d)
      tree.attr(tourDayIds()[d], "aria-pressed", pressedOf(tree, workDayIds()[d]));
}

// Any step_ not matched by cases 1 to 5 draws the closing content. All of the step's body goes out
// as one list on tourBody.
void WelcomeTour::drawStep(ViewTree& tree, AlertsState* alerts) const {
  Json body = Json::array();
  switch (step_) {
    case 1:
      body.push_back(characterRow(0));
      body.push_back(heading(tr("Welcome to Shelf Mates!")));
      body.push_back(
          para(tr("Little friends who pop up through the day to nudge you to look after "
                  "yourself. This takes about a minute.")));
      break;
    case 2:
      body.push_back(heading(tr("Meet the buddies")));
      body.push_back(buddyList());
      body.push_back(
          {{"tag", "div"},
           {"cls", "tp"},
           {"kids", Json::array({node("span", tr("When a buddy pops up, press ")),
                                 node("b", tr("Done!")), node("span", tr(" to grow your streak, ")),
                                 node("b", tr("Skip")), node("span", tr(" if not now, or ")),
                                 node("b", tr("Snooze")), node("span", tr(" for 5 minutes."))})}});
      break;
    case 3: {
      // Seeds each time input from the settings field's wanted value, or empty when it has none.
      // The value is copied only when the step is drawn.
      auto field = [&](const char* id, const char* settingsId, const std::string& label) {
        const std::string* v = tree.valueOf(settingsId);
        return Json{{"tag", "input"},
                    {"id", id},
                    {"cls", "timein"},
                    {"attrs", {{"type", "time"}, {"value", v ? *v : ""}, {"aria-label", label}}}};
      };
      Json days = Json::array();
      // Buttons follow kMondayFirst order, but each keeps its weekday index d in its id and
      // data-tday, so render's loop over d pairs tourDayIds with workDayIds.
      for (int d : kMondayFirst)
        days.push_back({{"tag", "button"},
                        {"id", tourDayIds()[d]},
                        {"text", weekdayShort(d)},
                        {"attrs",
                         {{"type", "button"},
                          {"aria-label", std::string("Working days: ") + kWeekdayShort[d]},
                          {"data-tday", std::to_string(d)}}}});
      body.push_back(heading(tr("When do you work?")));
      body.push_back(
          para(tr("The buddies only pop up in your working hours, and nap the rest of the time.")));
      body.push_back(
          {{"tag", "div"},
           {"cls", "hrow"},
           {"kids",
            {node("span", tr("From")), field("tStart", "workStart", "Working hours: from"),
             node("span", tr("to")), field("tEnd", "workEnd", "Working hours: to")}}});
      body.push_back({{"tag", "div"},
                      {"id", "tDays"},
                      {"cls", "days"},
                      {"attrs", {{"aria-label", tr("Working days")}}},
                      {"kids", days}});
      body.push_back(
          note(tr("You can change this, and how often each buddy pops up, in Settings.")));
      break;
    }
    case 4:
      body.push_back(heading(tr("Turn on alerts")));
      body.push_back(
          para(tr("So the buddies can nudge you even when Shelf Mates is behind other windows.")));
      body.push_back({{"tag", "div"},
                      {"id", "tAlertText"},
                      {"cls", "tp hnote"},
                      {"text", alerts ? alerts->stateText() : std::string()}});
      // The alert button appears only when alerts is given and canAsk() allows it; without alerts
      // the status text is empty.
      if (alerts && alerts->canAsk())
        body.push_back({{"tag", "button"},
                        {"id", "tAlertBtn"},
                        {"cls", "primary"},
                        {"text", tr("Turn on alerts")},
                        {"attrs", {{"type", "button"}}}});
      break;
    case 5:
      body.push_back(heading(tr("Keep them close")));
      body.push_back(para(tr("Shelf Mates is installed on this device. Nice!")));
      body.push_back(
          note(tr("For now the buddies keep time while Shelf Mates is open, so keep it "
                  "open (or minimised) while you work.")));
      break;
    default:
      body.push_back(characterRow(10));
      body.push_back(heading(tr("You're all set!")));
      body.push_back(
          para(tr("Tap any buddy on the shelf to see their reminder now. You can see this "
                  "tour again from Settings.")));
      break;
  }
  tree.list("tourBody", body);
  // Only the first and last steps contain a character row, so only they get draw operations, aimed
  // at the ids that row just created. kArt pairs each position with its art.
  if (step_ == 1 || step_ == kSteps) {
    static constexpr std::array<const char*, 4> kArt = {"stretch", "water", "eyes", "posture"};
    int first = step_ == 1 ? 0 : 10;
    for (int i = 0; i < 4; ++i) tree.draw("tchar-" + std::to_string(first + i), kArt[i], "tour");
  }

  Json dots = Json::array();
  // One span per step, with only the current one of class "on"; on step 2 the second span is
  // marked.
  for (int s = 1; s <= kSteps; ++s) {
    Json dot = {{"tag", "span"}};
    if (s == step_) dot["cls"] = "on";
    dots.push_back(dot);
  }
  tree.list("tourDots", dots);
  // Back is hidden on the first step and Skip on the last, where Next reads "Start".
  tree.hidden("tourBack", step_ == 1);
  tree.hidden("tourSkip", step_ == kSteps);
  tree.text("tourNext", step_ == 1 ? tr("Let’s go") : step_ == kSteps ? tr("Start") : tr("Next"));
  // Focus is queued on every redraw, so each step change puts the keyboard on Next.
  tree.focus("tourNext");
}

}  // namespace sm::screens
