#include "engine/catalogue.h"

#include "engine/buddy_looks.h"

namespace sm {

const std::array<BuddyDef, 5>& catalogue() {
  static const std::array<BuddyDef, 5> kCatalogue = [] {
    std::array<BuddyDef, 5> c;
    c[0].id = "stretch";
    c[0].what = "Stretch";
    c[0].every = 60;
    c[0].title = "Stretch time!";
    c[0].desc = "Tilly the tomato gets you up and moving.";
    c[0].texts = {"Stand up and reach for the sky with me!",
                  "Let’s get juicy. A quick stretch keeps you from going stiff.",
                  "Wiggle break! Your body has been still for a while."};
    c[0].list = {"Reach both arms up high for 5 breaths", "Roll your shoulders back 5 times",
                 "Gently tip your head to each side", "Twist slowly left and right in your chair"};

    c[1].id = "water";
    c[1].what = "Drink water";
    c[1].every = 45;
    c[1].title = "Sip sip!";
    c[1].desc = "Gulp the glass reminds you to drink some water.";
    c[1].texts = {"Time for a few big sips of water.",
                  "Glug glug! Your brain works better when you’re topped up.",
                  "Is your glass empty? Let’s go fill it up."};

    c[2].id = "eyes";
    c[2].what = "Rest your eyes";
    c[2].every = 20;
    c[2].timer = 20;
    c[2].title = "Look far away!";
    c[2].desc = "Specs the cloud helps you rest your eyes (the 20-20-20 rule).";
    c[2].texts = {"Look at something about 6 metres (20 feet) away for 20 seconds.",
                  "Find something far away, like out of a window, and gaze at it for 20 seconds.",
                  "Give your eyes a little holiday. Look into the distance and blink slowly."};

    c[3].id = "posture";
    c[3].what = "Sit up tall";
    c[3].every = 30;
    c[3].title = "Sit tall like me!";
    c[3].desc = "Penny the pencil checks you’re sitting up straight.";
    c[3].texts = {"Stand tall like a pencil! Quick posture check.",
                  "Are you slouching? Let’s straighten up together.", "Sharpen up your posture!"};
    c[3].list = {"Feet flat on the floor", "Back against the chair", "Shoulders down and relaxed",
                 "Screen at eye level"};

    c[4].id = "clock";
    c[4].what = "Wind down";
    c[4].every = 1440;
    c[4].daily = "17:30";
    c[4].days = {1, 2, 3, 4, 5};
    c[4].title = "Home time soon!";
    c[4].desc = "Tick the alarm clock tells you when it’s time to start wrapping up for the day.";
    c[4].texts = {
        "Hey, it’s {time}! You should think about winding up for the day. Don’t forget to "
        "turn off your timer!"};
    c[4].list = {"Jot down where you got to", "Turn off your timer", "Close your tabs and stretch"};
    for (BuddyDef& def : c) {
      const BuddyLook& look = buddyLook(def.id);
      def.name = look.name;
      def.hex = hexColour(look.rgb);
    }
    return c;
  }();
  return kCatalogue;
}

const BuddyDef* findBuddy(const std::string& id) {
  for (const auto& def : catalogue())
    if (def.id == id) return &def;
  return nullptr;
}

const BuddyDef& memoBuddy() {
  static const BuddyDef kMemo = [] {
    BuddyDef d;
    d.id = "memo";
    d.name = buddyLook("memo").name;
    d.what = "Your memos";
    d.hex = hexColour(buddyLook("memo").rgb);
    d.title = "Memo for you!";
    d.texts = {"This is how your memos will look. Add your own in Settings."};
    return d;
  }();
  return kMemo;
}

const BuddyDef& welcomeRecord() {
  static const BuddyDef kWelcome = [] {
    BuddyDef d;
    d.id = "welcome";
    d.name = "Shelf Mates";
    d.hex = "#127a4b";
    d.title = "Great job!";
    d.group = true;
    d.snoozeLabel = "Back to focus";
    d.doneLabel = "I’m back!";
    d.texts = {"Stretch, have a drink and sit up straight. We’ll see you soon!",
               "Focus time done, well done you. Time for a big stretch, a few sips of water and "
               "a tall sit. We’ll see you soon!",
               "Brilliant focusing. Give your arms a wiggle, top up your water and sit up nice "
               "and tall. We’ll see you soon!"};
    return d;
  }();
  return kWelcome;
}

const BuddyDef& weekRecord() {
  static const BuddyDef kWeek = [] {
    BuddyDef d;
    d.id = "week";
    d.name = "Shelf Mates";
    d.hex = "#127a4b";
    d.title = "Perfect week!";
    d.group = true;
    d.party = true;
    d.doneLabel = "Yay!";
    d.notifyTitle = "Perfect week!";
    d.texts = {"You hit your target every day this week. All your buddies are so proud of you!",
               "Every single day on target this week. Take a bow, the buddies are cheering!"};
    return d;
  }();
  return kWeek;
}

bool isCountedBuddy(const std::string& id) {
  for (const char* c : kCountedBuddies)
    if (id == c) return true;
  return false;
}

}  // namespace sm
