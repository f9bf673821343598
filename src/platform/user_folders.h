#pragma once
// The person's own folders, where this program keeps its files. Each is the
// base folder shared by all programs; callers add their own name.

#include <filesystem>

namespace sm::platform {

struct UserFolders {
  std::filesystem::path config;  // settings the person may edit
  std::filesystem::path data;    // records that must last
  std::filesystem::path state;   // what may be lost but had better not be
  std::filesystem::path cache;   // what can be rebuilt
};

}  // namespace sm::platform
