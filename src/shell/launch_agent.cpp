/*
 * Writes and removes the per-user macOS launch agent that starts the program at login.
 * launchAgentPlist builds the plist text by hand. LaunchAgent keeps the file path derived from
 * home and appId, and it counts as enabled while that path is a regular file.
 */
#include "shell/launch_agent.h"

#include <stdexcept>

#include "shell/atomic_file.h"

namespace sm::shell {
namespace fs = std::filesystem;

namespace {
// Replaces the five XML special characters, so an argument "a&b" is written as "a&amp;b" and
// cannot break the markup.
std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}
}  // namespace

std::string launchAgentPlist(const LaunchCommand& c) {
  std::string t =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>" +
      xmlEscape(c.appId) +
      "</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>" +
      xmlEscape(c.program.string()) + "</string>\n";
  // Each argument is its own string element after the program, so no shell quoting is involved.
  for (const auto& a : c.args) t += "    <string>" + xmlEscape(a) + "</string>\n";
  t += "  </array>\n"
       "  <key>RunAtLoad</key>\n"
       "  <true/>\n"
       "</dict>\n"
       "</plist>\n";
  return t;
}

LaunchAgent::LaunchAgent(const fs::path& home, LaunchCommand command)
    : path_(home / "Library" / "LaunchAgents" / (command.appId + ".plist")),
      command_(std::move(command)) {}

bool LaunchAgent::isEnabled() {
  // An unreadable path counts as disabled instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(path_, ec);
}

void LaunchAgent::enable() { writeFileAtomically(path_, launchAgentPlist(command_)); }

void LaunchAgent::disable() {
  std::error_code ec;
  // A missing file sets no error, so disabling twice does not throw; only a real failure does.
  fs::remove(path_, ec);
  if (ec) throw std::runtime_error("cannot remove " + path_.string() + ": " + ec.message());
}

}  // namespace sm::shell
