#include "platform/linux/xdg_autostart.h"

#include <sstream>
#include <stdexcept>

#include "base/atomic_file.h"

namespace sm::platform {
namespace fs = std::filesystem;

namespace {

// Characters that force an Exec argument into double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string quoteExecArg(const std::string& arg) {
  std::string out;
  const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";  // a lone % starts a field code
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// The string-value escapes, applied after the Exec quoting.
std::string escapeValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool switchedOff(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
  }
  return false;
}

}  // namespace

std::string desktopEntryText(const LaunchCommand& c) {
  std::string exec = quoteExecArg(c.program.string());
  for (const auto& a : c.args) exec += " " + quoteExecArg(a);
  std::string t = "[Desktop Entry]\n";
  t += "Type=Application\n";
  t += "Version=1.0\n";
  t += "Name=" + escapeValue(c.name) + "\n";
  t += "Comment=" + escapeValue(c.comment) + "\n";
  t += "Exec=" + escapeValue(exec) + "\n";
  t += "Terminal=false\n";
  t += "X-GNOME-Autostart-enabled=true\n";
  return t;
}

XdgAutostart::XdgAutostart(fs::path configHome, LaunchCommand command)
    : path_(std::move(configHome) / "autostart" / (command.appId + ".desktop")),
      command_(std::move(command)) {}

bool XdgAutostart::isEnabled() {
  const auto text = readWholeFile(path_);
  return text && !switchedOff(*text);
}

void XdgAutostart::enable() { writeFileAtomically(path_, desktopEntryText(command_)); }

void XdgAutostart::disable() {
  std::error_code ec;
  fs::remove(path_, ec);
  if (ec) throw std::runtime_error("cannot remove " + path_.string() + ": " + ec.message());
}

}  // namespace sm::platform
