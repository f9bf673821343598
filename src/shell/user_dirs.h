#pragma once
// Per-user folders, from the XDG variables with their usual fallbacks.

#include <filesystem>
#include <string>

namespace sm::shell {

std::filesystem::path homeDir();
std::filesystem::path configHome();  // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path dataHome();    // $XDG_DATA_HOME or ~/.local/share
// $XDG_RUNTIME_DIR/<name>, or a per-user folder under the temporary folder
// when the session has no runtime dir. Not created here.
std::filesystem::path runtimeDir(const std::string& name);

// This program's own file, for login start entries.
std::filesystem::path executablePath();

}  // namespace sm::shell
