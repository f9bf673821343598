/*
 * Writes, reads and removes this program's XDG autostart desktop entry. desktopEntryText builds
 * the entry: it quotes each Exec argument first and then applies the string-value escapes.
 * entryProgram undoes those two layers to recover the program from an entry. state combines a read
 * of the file, the desktops' switch-off keys and a comparison of that program with the configured
 * one into Off, On or Stale, which isEnabled, stale and refresh read.
 */
#include "platform/linux/xdg_autostart.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "base/atomic_file.h"

namespace sm::platform {
namespace fs = std::filesystem;

namespace {

// Characters that force an Exec argument into double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Quotes an argument that is empty or holds a reserved character, and inside quotes escapes ", `,
// $ and backslash. A % is doubled either way, so a$b becomes "a\$b" and 50% becomes 50%%.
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
  // This pass doubles the backslashes that the Exec quoting added, so a quoted \$ is written as
  // \\$ in the file.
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

// The string-value escapes undone.
std::string unescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    // \s becomes a space. Any other escaped character, a backslash included, stands for itself.
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += value[i];
    }
  }
  return out;
}

// Compares whole lines exactly, without parsing groups or keys.
bool switchedOff(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
  }
  return false;
}

}  // namespace

std::string entryProgram(const std::string& entryText) {
  std::istringstream in(entryText);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("Exec=")) continue;
    // Only the first Exec line counts. Undoing the value escapes leaves the Exec quoting, so
    // Exec="/opt/a b/x" -h gives /opt/a b/x.
    const std::string exec = unescapeValue(std::string_view(line).substr(5));
    std::string program;
    std::size_t i = 0;
    if (!exec.empty() && exec.front() == '"') {
      // Inside quotes a backslash makes the next character literal; an unclosed quote takes the
      // rest of the value.
      for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        program += exec[i];
      }
    } else {
      // Without quotes the program ends at the first space, or it is the whole value.
      program = exec.substr(0, exec.find(' '));
    }
    std::string out;  // "%%" is a lone %
    for (std::size_t j = 0; j < program.size(); ++j) {
      out += program[j];
      // Turns each %% that quoteExecArg wrote back into a single %.
      if (program[j] == '%' && j + 1 < program.size() && program[j + 1] == '%') ++j;
    }
    return out;
  }
  return {};
}

std::string desktopEntryText(const LaunchCommand& c) {
  std::string exec = quoteExecArg(c.program.string());
  for (const auto& a : c.args) exec += " " + quoteExecArg(a);
  std::string t = "[Desktop Entry]\n";
  t += "Type=Application\n";
  t += "Version=1.0\n";
  t += "Name=" + escapeValue(c.name) + "\n";
  t += "Comment=" + escapeValue(c.comment) + "\n";
  t += "Exec=" + escapeValue(exec) + "\n";
  // Desktops skip the entry once the program is removed.
  t += "TryExec=" + escapeValue(c.program.string()) + "\n";
  if (!c.icon.empty()) t += "Icon=" + escapeValue(c.icon) + "\n";
  t += "Terminal=false\n";
  t += "X-GNOME-Autostart-enabled=true\n";
  return t;
}

XdgAutostart::XdgAutostart(fs::path configHome, LaunchCommand command)
    : path_(std::move(configHome) / "autostart" / (command.appId + ".desktop")),
      command_(std::move(command)) {}

// Off when the file cannot be read or a desktop switched the entry off. Stale when the entry
// starts another program, or this one but it is not executable. fs::equivalent matches two paths
// to the same file, and its error, such as a missing program, counts as not the same.
XdgAutostart::State XdgAutostart::state() {
  const auto text = readWholeFile(path_);
  if (!text || switchedOff(*text)) return State::Off;
  const std::string program = entryProgram(*text);
  std::error_code error;
  const bool same =
      program == command_.program.string() || fs::equivalent(program, command_.program, error);
  return same && ::access(program.c_str(), X_OK) == 0 ? State::On : State::Stale;
}

bool XdgAutostart::isEnabled() { return state() == State::On; }

bool XdgAutostart::stale() { return state() == State::Stale; }

// Rewrites an enabled entry that has no TryExec line with the current text. The search needs a
// newline before the key, which holds because the first line is the group header.
void XdgAutostart::refresh() {
  if (state() != State::On) return;
  const auto text = readWholeFile(path_);
  if (text && text->find("\nTryExec=") == std::string::npos) enable();
}

// Overwrites whatever entry is there, switch-off keys included.
void XdgAutostart::enable() { writeFileAtomically(path_, desktopEntryText(command_)); }

void XdgAutostart::disable() {
  std::error_code ec;
  // fs::remove does not report a missing file as an error, so disabling twice is quiet; any other
  // failure throws.
  fs::remove(path_, ec);
  if (ec) throw std::runtime_error("cannot remove " + path_.string() + ": " + ec.message());
}

}  // namespace sm::platform
