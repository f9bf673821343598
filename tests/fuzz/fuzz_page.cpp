// Fuzz target: what the page can send. Each input line is one message text
// handed to the page bridge, which checks it and passes what it accepts to
// the screens (attached to a running engine) or the sign-in gate; a line
// "+N" lets N seconds pass first, so pop-ups come and go. Nothing may throw
// or crash; every batch the core sends back must be a list of the view
// operations the page knows, with only the attributes, properties and tags
// it allows; the pop-up queue never holds a pop-up twice.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "app/page_bridge.h"
#include "engine/engine.h"
#include "engine/local_time.h"
#include "screens/page_controller.h"
#include "screens/sign_in_gate.h"
#include "screens/view/virtual_page.h"
#include "sim/blank_screens.h"
#include "sim/fake_time.h"
#include "sim/scenario.h"

namespace {

using sm::Json;

[[noreturn]] void fail(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "%s\n  %s\n", what.c_str(), detail.substr(0, 2000).c_str());
  std::abort();
}

bool startsWith(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

bool allowedAttr(const std::string& name) {
  static const std::set<std::string> plain = {
      "title", "min", "max", "placeholder", "stroke-dashoffset", "y", "font-size"};
  return startsWith(name, "aria-") || startsWith(name, "data-") || plain.count(name);
}

void checkNode(const Json& node, const std::string& batch) {
  static const std::set<std::string> tags = {"li", "div",    "span",  "b",    "em",
                                             "h2", "button", "input", "label"};
  static const std::set<std::string> attrs = {"title", "type", "value", "checked",
                                              "min",   "max",  "step",  "disabled"};
  if (!node.is_object() || !node.contains("tag") || !tags.count(node["tag"].get<std::string>()))
    fail("a list node with no tag or a tag the page does not make", batch);
  if (node.contains("attrs"))
    for (const auto& [name, value] : node["attrs"].items())
      if (!startsWith(name, "aria-") && !startsWith(name, "data-") && !startsWith(name, "--") &&
          !attrs.count(name))
        fail("a list node with attribute " + name, batch);
  if (node.contains("kids"))
    for (const auto& kid : node["kids"]) checkNode(kid, batch);
}

// One batch as the page would apply it.
void checkBatch(const std::string& batch) {
  static const std::set<std::string> ops = {"text",  "class",  "hidden",   "attr",
                                            "prop",  "css",    "list",     "draw",
                                            "focus", "scroll", "confetti", "reset"};
  Json ops_ = Json::parse(batch, nullptr, /*allow_exceptions=*/false);
  if (!ops_.is_array()) fail("a batch that is not a JSON list", batch);
  for (const Json& op : ops_) {
    if (!op.is_object() || !op.contains("op") || !op["op"].is_string() ||
        !ops.count(op["op"].get<std::string>()))
      fail("an operation the page does not know", op.dump());
    const std::string kind = op["op"];
    if (kind == "attr" && !allowedAttr(op.value("name", "")))
      fail("an attribute the page refuses", op.dump());
    if (kind == "prop") {
      std::string name = op.value("name", "");
      if (name != "value" && name != "checked" && name != "disabled")
        fail("a property the page refuses", op.dump());
    }
    if (kind == "css" && !startsWith(op.value("name", ""), "--"))
      fail("a style that is not a custom property", op.dump());
    if (kind == "list")
      for (const Json& node : op.value("items", Json::array())) checkNode(node, batch);
  }
}

void checkQueue(const sm::Engine& engine) {
  std::set<std::string> seen;
  for (const auto& id : engine.popups().popupQueue())
    if (!seen.insert(id).second ||
        (engine.popups().currentPopup() && *engine.popups().currentPopup() == id))
      fail("pop-up queued twice or while it shows", id);
}

// Reminders at any hour and soon: the interval buddies within the first
// minute and every five minutes after, Tick and a memo two minutes in.
Json startState(sm::Millis now) {
  std::string at = "10:02";
  return {{"work", {{"on", false}}},
          {"target", 3},
          {"b",
           {{"stretch", {{"on", true}, {"every", 5}, {"next", now + 30000}}},
            {"water", {{"on", true}, {"every", 5}, {"next", now + 40000}}},
            {"eyes", {{"on", true}, {"every", 5}, {"next", now + 50000}}},
            {"posture", {{"on", true}, {"every", 5}, {"next", now + 60000}}},
            {"clock", {{"on", true}, {"at", at}, {"days", {0, 1, 2, 3, 4, 5, 6}}}}}},
          {"memos",
           {{{"id", "m1"},
             {"text", "Call <b>Sam</b>"},
             {"mode", "weekly"},
             {"days", {0, 1, 2, 3, 4, 5, 6}},
             {"times", {at}}}}}};
}

class NoTour : public sm::screens::TourSeenFlags {
 public:
  bool seen(const std::string&) override { return false; }
  void markSeen(const std::string&) override {}
};

class Alerts : public sm::screens::AlertsState {
 public:
  std::string stateText() override { return "Alerts are on for this device."; }
  bool canAsk() override { return false; }
  void request() override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sm::sim::useTimeZone("Europe/Berlin");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const sm::LocaleText text("en_GB");
  static NoTour tour;
  static Alerts alerts;
  const sm::Millis start = sm::atLocal({2025, 3, 3}, 10, 0);
  sm::sim::FakeClock clock(start);
  sm::sim::FakeLoop loop(clock);
  sm::view::VirtualPage page;
  sm::app::PageBridge bridge([&](const std::string& batch) {
    checkBatch(batch);
    page.apply(batch);
  });

  std::unique_ptr<sm::screens::PageController> screens;
  sm::screens::SignInGate gate({
      [&](const std::string&, sm::screens::SignInGate::Done done) {
        loop.after(300, [done] { done(""); });
      },
      [&](const std::string&, const std::string& digits, sm::screens::SignInGate::Done done) {
        loop.after(300, [done, digits] {
          done(digits == "123456" ? "" : "Token has expired or is invalid");
        });
      },
      [] {},
      [&] {
        gate.render(screens->view());
        screens->flush();
      },
      [](const std::string&, const std::string&) {},
      [&](long long ms, std::function<void()> fn) { loop.after(ms, std::move(fn)); },
  });
  screens = std::make_unique<sm::screens::PageController>(
      [&](const std::string& batch) { bridge.send(batch); },
      sm::screens::PageController::Ports{.tour = &tour,
                                         .alerts = &alerts,
                                         .other =
                                             [&](const Json& message) {
                                               if (gate.handle(message)) {
                                                 gate.render(screens->view());
                                                 screens->flush();
                                               }
                                             },
                                         .chime = [] {}});
  sm::sim::BlankShell shell;
  sm::Engine engine(
      startState(start),
      sm::EngineDeps{clock, loop, text, *screens, shell, sm::EngineHooks{[](const sm::AppState& s) {
                       sm::toJson(s).dump();  // strict: valid UTF-8
                     }},
                     1});
  screens->attach(engine);
  screens->setUser("0b8c2f5e-1111-4222-8333-444455556666", "sam@example.com");
  gate.showEmail();
  gate.render(screens->view());
  screens->flush();

  // Routed as the program routes them; the host's own kinds are read the
  // way its handlers read them.
  for (const char* kind :
       {"click", "change", "input", "submit", "key", "visible", "fonts", "ready"})
    bridge.on(kind, [&](const Json& m) { screens->handle(m); });
  bridge.on("cardSize", [](const Json& m) { (void)m.at("height").get<double>(); });
  bridge.on("link", [](const Json& m) { (void)m.at("href").get<std::string>(); });
  bridge.on("error", [](const Json& m) { (void)m.at("text").get<std::string>(); });
  bridge.receive(R"({"t":"ready"})");

  std::string_view input(reinterpret_cast<const char*>(data), size);
  sm::Millis passed = 0;
  while (!input.empty()) {
    auto end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (line == "!reload") {
      bridge.pageLoading();
    } else if (!line.empty() && line[0] == '+' && line.size() <= 5) {
      // At most five minutes in all: the ticks are what costs, and every
      // pop-up comes within them.
      sm::Millis secs = std::atoll(std::string(line.substr(1)).c_str());
      secs = std::clamp<sm::Millis>(secs, 0, 300 - passed);
      passed += secs;
      loop.advance(secs * 1000);
    } else {
      bridge.receive(line);
    }
    checkQueue(engine);
  }
  screens->detach();
  return 0;
}
