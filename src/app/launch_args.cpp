/*
 * Reads the command line into one LaunchRequest and writes the help and version texts. readLaunch
 * walks the arguments after the program path and skips the flags that other readers handle. It
 * keeps only the first error it meets. Help or Version outrank both errors and commands;
 * everything else becomes Refused, a command for the running program (see forRunningProgram), or
 * Run/Show.
 */
#include "app/launch_args.h"

#include <algorithm>
#include <map>

#include "app/app_identity.h"
#include "app/test_hooks.h"

namespace sm::app {

bool startsInBackground(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), kBackgroundFlag) != args.end();
}

bool automationRequested(const std::vector<std::string>& args, const char* inspectorServer) {
  // The search starts after the program path, so only a real argument counts. The empty check
  // keeps an empty list from starting past its end.
  const bool flag =
      std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), kAutomationFlag) != args.end();
  return flag && inspectorServer != nullptr && inspectorServer[0] != '\0';
}

LaunchRequest readLaunch(const std::vector<std::string>& args) {
  using Kind = LaunchRequest::Kind;
  // --help and --version win over everything else on the line, as people
  // expect when they add them to a command that did not work.
  static const std::map<std::string, Kind> kOptions = {
      {"--help", Kind::Help}, {"-h", Kind::Help},           {"--version", Kind::Version},
      {"--show", Kind::Show}, {"--pause", Kind::PauseHour}, {"--resume", Kind::Resume},
      {"--quit", Kind::Quit},
  };
  LaunchRequest request;
  Kind command = Kind::Run;
  std::string commandName;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The background, automation and test pop-up flags are read by startsInBackground,
    // automationRequested and the test hooks. The pop-up flag matches by prefix, so it may carry a
    // value.
    if (a == kBackgroundFlag || a == kAutomationFlag || a.rfind(kTestPopUpFlag, 0) == 0) continue;
    const auto it = kOptions.find(a);
    if (it == kOptions.end()) {
      // Only the first stray word is reported, cut to 80 characters: "-x" is an unknown option,
      // while "foo" is an unexpected argument.
      if (request.error.empty())
        request.error = a.rfind('-', 0) == 0 ? "unknown option " + a.substr(0, 80)
                                             : "unexpected argument " + a.substr(0, 80);
      continue;
    }
    if (it->second == Kind::Help || it->second == Kind::Version) {
      // Help sticks once seen, so "--version --help" and "--help --version" both give Help.
      if (request.kind != Kind::Help) request.kind = it->second;
      continue;
    }
    // Repeating one command is accepted. "--pause --quit" records "--pause and --quit cannot go
    // together", which makes the request Refused below.
    if (command != Kind::Run && command != it->second && request.error.empty())
      request.error = commandName + " and " + a + " cannot go together";
    command = it->second;
    commandName = a;
  }
  // Returned even with an error recorded, so "--bogus --help" still prints the help.
  if (request.kind == Kind::Help || request.kind == Kind::Version) return request;
  if (!request.error.empty()) {
    request.kind = Kind::Refused;
    return request;
  }
  request.kind = command;
  return request;
}

bool forRunningProgram(LaunchRequest::Kind kind) {
  using Kind = LaunchRequest::Kind;
  return kind == Kind::PauseHour || kind == Kind::Resume || kind == Kind::Quit;
}

std::string helpText(const WhereThingsAre& where) {
  std::string t;
  t += "Usage: shelf-mates [OPTION]\n";
  t += "Friendly reminders to stretch, drink water, rest your eyes and sit well.\n\n";
  t += "Without an option, starts Shelf Mates and shows its window, or shows the\n";
  t += "window of the Shelf Mates already running.\n\n";
  t += "Options:\n";
  t += "  --background  start with the window hidden: the buddies pop up when they\n";
  t += "                are due and the tray icon opens the window (login start\n";
  t += "                uses it); shows the window if Shelf Mates already runs\n";
  t += "  --show        show the window (the same as no option)\n";
  t += "  --pause       pause the buddies for an hour in the running Shelf Mates\n";
  t += "  --resume      resume reminders in the running Shelf Mates\n";
  t += "  --quit        end the running Shelf Mates, its changes saved\n";
  t += "  -h, --help    show this help and end\n";
  t += "  --version     show the version and end\n\n";
  t += "Files:\n";
  t += "  " + where.data.string() + "\n";
  t += "      this device's copy of your reminders and answers, kept while you\n";
  t += "      are offline; your account holds the rest\n";
  t += "  " + where.settings.string() + "\n";
  t += "      the backend to sign in to (optional)\n";
  t += "  " + where.loginStart.string() + "\n";
  t += "      present while \"Open when I log in\" is on\n\n";
  t += "Exit status: 0 when done, 1 when the running Shelf Mates could not be\n";
  t += "reached or Shelf Mates could not start, 2 for a wrong command line.\n";
  return t;
}

std::string versionText() { return std::string("shelf-mates ") + kVersion + "\n"; }

}  // namespace sm::app
