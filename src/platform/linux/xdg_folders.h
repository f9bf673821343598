#pragma once
// The person's folders on Linux, as the XDG base directory rules give them:
// a variable counts only when it holds an absolute path; otherwise the
// folder lies under the home folder ($HOME if absolute, else the home of the
// user's passwd entry).

#include <filesystem>
#include <string>

#include "platform/user_folders.h"

namespace sm::platform {

std::filesystem::path homeFolder();
UserFolders xdgFolders();
// $XDG_RUNTIME_DIR/<name>, or a per-user folder under the temporary folder
// when the session has no runtime folder.
std::filesystem::path xdgRuntimeFolder(const std::string& name);
// /proc/self/exe, or the program's name when that cannot be read.
std::filesystem::path ownExecutable();

}  // namespace sm::platform
