#pragma once
// Whole-file writes that never leave a half-written file behind.

#include <filesystem>
#include <optional>
#include <string>

namespace sm {

// Creates missing parent folders; throws std::runtime_error on failure.
void writeFileAtomically(const std::filesystem::path& path, const std::string& text);

// The whole file, or nothing when it is missing or unreadable.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace sm
