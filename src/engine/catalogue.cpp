/*
 * Builds the buddy records in the current language: the five catalogue buddies, the memo buddy and
 * the welcome and week pop-ups. perLanguage keeps one built record per language in a static map
 * guarded by a mutex. The unique_ptr keeps each record at a fixed address, so references handed
 * out earlier stay valid. Names and accent colours for the catalogue and memo come from the shared
 * look table. The welcome and week records use a fixed name and colour instead.
 */
#include "engine/catalogue.h"

#include <map>
#include <memory>
#include <mutex>

#include "base/i18n.h"
#include "engine/buddy_looks.h"

namespace sm {
namespace {

// The records in the current language, built once per language and kept: a
// reference handed out stays valid when the language changes.
template <class T, class Build>
const T& perLanguage(Build build) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<const T>> built;
  std::lock_guard lock(mutex);
  // The first lookup for a language adds an empty slot. A null slot is what triggers the build.
  auto& slot = built[i18n::language()];
  // The build runs while the lock is held, so two threads cannot build the same language twice.
  if (!slot) slot = std::make_unique<const T>(build());
  return *slot;
}

}  // namespace

// The order here is the catalogue order that the header promises. findBuddy and the loops over
// catalogue() walk the records in this order.
const std::array<BuddyDef, 5>& catalogue() {
  return perLanguage<std::array<BuddyDef, 5>>([] {
    std::array<BuddyDef, 5> c;
    c[0].id = "stretch";
    c[0].what = tr("Stretch");
    c[0].every = 60;
    c[0].title = tr("Stretch time!");
    c[0].desc = tr("Tilly the tomato gets you up and moving.");
    c[0].texts = {tr("Stand up and reach for the sky with me!"),
                  tr("Let’s get juicy. A quick stretch keeps you from going stiff."),
                  tr("Wiggle break! Your body has been still for a while.")};
    c[0].list = {tr("Reach both arms up high for 5 breaths"),
                 tr("Roll your shoulders back 5 times"), tr("Gently tip your head to each side"),
                 tr("Twist slowly left and right in your chair")};

    c[1].id = "water";
    c[1].what = tr("Drink water");
    c[1].every = 45;
    c[1].title = tr("Sip sip!");
    c[1].desc = tr("Gulp the glass reminds you to drink some water.");
    c[1].texts = {tr("Time for a few big sips of water."),
                  tr("Glug glug! Your brain works better when you’re topped up."),
                  tr("Is your glass empty? Let’s go fill it up.")};

    c[2].id = "eyes";
    c[2].what = tr("Rest your eyes");
    c[2].every = 20;
    // The eyes buddy alone has a countdown: 20 seconds, to go with its 20-minute interval.
    c[2].timer = 20;
    c[2].title = tr("Look far away!");
    c[2].desc = tr("Specs the cloud helps you rest your eyes (the 20-20-20 rule).");
    c[2].texts = {
        tr("Look at something about 6 metres (20 feet) away for 20 seconds."),
        tr("Find something far away, like out of a window, and gaze at it for 20 seconds."),
        tr("Give your eyes a little holiday. Look into the distance and blink slowly.")};

    c[3].id = "posture";
    c[3].what = tr("Sit up tall");
    c[3].every = 30;
    c[3].title = tr("Sit tall like me!");
    c[3].desc = tr("Penny the pencil checks you’re sitting up straight.");
    c[3].texts = {tr("Stand tall like a pencil! Quick posture check."),
                  tr("Are you slouching? Let’s straighten up together."),
                  tr("Sharpen up your posture!")};
    c[3].list = {tr("Feet flat on the floor"), tr("Back against the chair"),
                 tr("Shoulders down and relaxed"), tr("Screen at eye level")};

    c[4].id = "clock";
    c[4].what = tr("Wind down");
    // 1440 minutes is one day. The daily time and days 1 to 5 pick Monday to Friday, counting from
    // Sunday as 0, as kWeekdayShort does.
    c[4].every = 1440;
    c[4].daily = "17:30";
    c[4].days = {1, 2, 3, 4, 5};
    c[4].title = tr("Home time soon!");
    c[4].desc =
        tr("Tick the alarm clock tells you when it’s time to start wrapping up for the day.");
    c[4].texts = {
        tr("Hey, it’s {time}! You should think about winding up for the day. Don’t forget to "
           "turn off your timer!")};
    c[4].list = {tr("Jot down where you got to"), tr("Turn off your timer"),
                 tr("Close your tabs and stretch")};
    // Names and colours are filled in last from the look table. buddyLook returns the last entry
    // for an id it does not know, but all five ids are in the table.
    for (BuddyDef& def : c) {
      const BuddyLook& look = buddyLook(def.id);
      def.name = look.name;
      def.hex = hexColour(look.rgb);
    }
    return c;
  });
}

// The pointer leads into the array for the language current at the time of the call. It stays
// valid after a language change, but it keeps the old texts.
const BuddyDef* findBuddy(const std::string& id) {
  for (const auto& def : catalogue())
    if (def.id == id) return &def;
  return nullptr;
}

const BuddyDef& memoBuddy() {
  return perLanguage<BuddyDef>([] {
    BuddyDef d;
    d.id = "memo";
    d.name = buddyLook("memo").name;
    d.what = tr("Your memos");
    d.hex = hexColour(buddyLook("memo").rgb);
    d.title = tr("Memo for you!");
    d.texts = {tr("This is how your memos will look. Add your own in Settings.")};
    return d;
  });
}

const BuddyDef& welcomeRecord() {
  return perLanguage<BuddyDef>([] {
    BuddyDef d;
    d.id = "welcome";
    // The welcome and week records do not go through the look table: both use a fixed name and a
    // fixed green.
    d.name = "Shelf Mates";
    d.hex = "#127a4b";
    d.title = tr("Great job!");
    d.group = true;
    d.snoozeLabel = tr("Back to focus");
    d.doneLabel = tr("I’m back!");
    d.listPrefix = tr("While you focused: ");
    d.texts = {tr("Stretch, have a drink and sit up straight. We’ll see you soon!"),
               tr("Focus time done, well done you. Time for a big stretch, a few sips of water and "
                  "a tall sit. We’ll see you soon!"),
               tr("Brilliant focusing. Give your arms a wiggle, top up your water and sit up nice "
                  "and tall. We’ll see you soon!")};
    return d;
  });
}

const BuddyDef& weekRecord() {
  return perLanguage<BuddyDef>([] {
    BuddyDef d;
    d.id = "week";
    d.name = "Shelf Mates";
    d.hex = "#127a4b";
    d.title = tr("Perfect week!");
    d.group = true;
    d.party = true;
    d.doneLabel = tr("Yay!");
    d.notifyTitle = tr("Perfect week!");
    d.texts = {tr("You hit your target every day this week. All your buddies are so proud of you!"),
               tr("Every single day on target this week. Take a bow, the buddies are cheering!")};
    return d;
  });
}

// weekday must be 0 to 6, Sunday first. It indexes the array directly.
std::string weekdayShort(int weekday) { return trc("weekday", kWeekdayShort[weekday]); }

std::string weekdayLetters(int weekday) {
  // NC_ only returns the English text. The context given here must match the one that trc uses
  // below.
  static constexpr std::array<const char*, 7> kLetters = {
      NC_("weekday letters", "Su"), NC_("weekday letters", "Mo"), NC_("weekday letters", "Tu"),
      NC_("weekday letters", "We"), NC_("weekday letters", "Th"), NC_("weekday letters", "Fr"),
      NC_("weekday letters", "Sa")};
  return trc("weekday letters", kLetters[weekday]);
}

// Only the four interval ids match. The daily "clock" and "memo" are not counted.
bool isCountedBuddy(const std::string& id) {
  for (const char* c : kCountedBuddies)
    if (id == c) return true;
  return false;
}

}  // namespace sm
