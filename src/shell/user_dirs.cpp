/*
 * Resolves the user's folders from the environment, falling back to the password entry's home and
 * then to the root folder. Each call reads the environment again.
 */
#include "shell/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace sm::shell {
namespace fs = std::filesystem;

namespace {
// Only absolute values count, as the XDG rules say.
const char* absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && v[0] == '/') ? v : nullptr;
}
}  // namespace

fs::path homeDir() {
  if (const char* h = absoluteEnv("HOME")) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  // As a last resort the derived folders become /.config and /.local/share.
  return "/";
}

fs::path configHome() {
  if (const char* v = absoluteEnv("XDG_CONFIG_HOME")) return v;
  return homeDir() / ".config";
}

fs::path dataHome() {
  if (const char* v = absoluteEnv("XDG_DATA_HOME")) return v;
  return homeDir() / ".local" / "share";
}

fs::path runtimeDir(const std::string& name) {
  if (const char* v = absoluteEnv("XDG_RUNTIME_DIR")) return fs::path(v) / name;
  // For example, uid 1000 and name x give <temp>/x-1000.
  return fs::temp_directory_path() / (name + "-" + std::to_string(::getuid()));
}

fs::path executablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  // /proc/self/exe is read as a link; when that fails, the bare name is answered.
  return ec ? fs::path("shelf-mates") : p;
}

}  // namespace sm::shell
