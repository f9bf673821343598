#pragma once
// Where the backend is: its base address, its publishable key and the web
// edition's address. Built-in defaults name the local stand-in; the user's
// config file and then the environment override them.

#include <filesystem>
#include <string>

namespace sm::account {

struct BackendSettings {
  std::string baseUrl;  // no trailing slash
  std::string publishableKey;
  std::string webUrl;
};

struct LoadedSettings {
  BackendSettings settings;
  // Empty when usable; otherwise why the program must not talk to this backend.
  std::string problem;
};

BackendSettings builtInSettings();

// Built-in values, then <configFolder>/shelf-mates/config.json
// ({"backendUrl", "publishableKey", "webUrl"}; the folder is the person's
// config folder), then the environment (SHELF_MATES_BACKEND_URL,
// SHELF_MATES_PUBLISHABLE_KEY, SHELF_MATES_WEB_URL).
LoadedSettings loadBackendSettings(const std::filesystem::path& configFolder);
// The file above.
std::filesystem::path backendSettingsFile(const std::filesystem::path& configFolder);

// Empty when `url` may be used: https, or plain http to this machine only.
std::string checkAddress(const std::string& url);
// The first label of the address's host name ("abcd" for abcd.supabase.co).
std::string projectRef(const std::string& url);
// The device key of the stored session: "sb-" + project reference + "-auth-token";
// for a backend on this machine the reference carries the port as well.
std::string sessionKey(const std::string& baseUrl);

}  // namespace sm::account
