/*
 * Resolves the XDG base folders, the runtime folder and this program's path, falling back to the
 * home folder, the temporary folder or fixed values. absoluteEnv screens every variable, so an
 * unset, empty or relative value falls back.
 */
#include "platform/linux/xdg_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace sm::platform {
namespace fs = std::filesystem;

namespace {

const char* absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && v[0] == '/') ? v : nullptr;
}

fs::path baseFolder(const char* variable, const fs::path& underHome) {
  if (const char* v = absoluteEnv(variable)) return v;
  return homeFolder() / underHome;
}

}  // namespace

fs::path homeFolder() {
  // Falls back to the passwd entry's home, then to the root folder.
  if (const char* h = absoluteEnv("HOME")) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return "/";
}

UserFolders xdgFolders() {
  return {.config = baseFolder("XDG_CONFIG_HOME", ".config"),
          .data = baseFolder("XDG_DATA_HOME", ".local/share"),
          .state = baseFolder("XDG_STATE_HOME", ".local/state"),
          .cache = baseFolder("XDG_CACHE_HOME", ".cache")};
}

fs::path xdgRuntimeFolder(const std::string& name) {
  if (const char* v = absoluteEnv("XDG_RUNTIME_DIR")) return fs::path(v) / name;
  // The uid in the name keeps users who share the temporary folder apart.
  return fs::temp_directory_path() / (name + "-" + std::to_string(::getuid()));
}

fs::path ownExecutable() {
  std::error_code ec;
  // The Linux link to the running binary.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("shelf-mates") : p;
}

}  // namespace sm::platform
