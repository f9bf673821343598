#include "account/settings.h"

#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "account/build_defaults.h"

namespace sm::account {
namespace {

struct UrlParts {
  std::string scheme, host;
  std::string port;  // only when the address names one
  bool ok = false;
};

// Uses curl's URL parser; ok is set only when both the scheme and the host are read.
UrlParts parse(const std::string& url) {
  UrlParts out;
  CURLU* h = curl_url();
  if (!h) return out;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      out.scheme = scheme;
      out.host = host;
      out.ok = true;
      char* port = nullptr;
      if (curl_url_get(h, CURLUPART_PORT, &port, 0) == CURLUE_OK) out.port = port;
      curl_free(port);
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(h);
  return out;
}

bool isLoopback(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8, written as four decimal parts.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 2, digits = 0;  // "127" and the part being read
  for (std::size_t i = 4; i < host.size(); ++i) {
    if (host[i] == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (host[i] >= '0' && host[i] <= '9' && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 4 && digits > 0;
}

// The port the local stand-in listens on unless told otherwise.
constexpr const char* kStandinPort = "54321";

std::string trimSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

void overrideFrom(const char* env, std::string& field) {
  const char* v = std::getenv(env);
  if (v && *v) field = v;
}

}  // namespace

BackendSettings builtInSettings() {
  return {kBuiltInBackendUrl, kBuiltInPublishableKey, kBuiltInWebUrl};
}

std::filesystem::path backendSettingsFile(const std::filesystem::path& configFolder) {
  return configFolder / "shelf-mates" / "config.json";
}

LoadedSettings loadBackendSettings(const std::filesystem::path& configFolder) {
  LoadedSettings out{builtInSettings(), ""};
  BackendSettings& s = out.settings;
  const std::filesystem::path file = backendSettingsFile(configFolder);
  std::ifstream in(file);
  if (in) {
    // Parsing without exceptions makes malformed JSON a non-object value, which is reported. A
    // missing file leaves the built-ins with no problem.
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) {
      out.problem = "the config file " + file.string() + " is not a JSON object";
    } else {
      // Absent or non-string members keep the value already there.
      auto take = [&](const char* key, std::string& field) {
        if (j.contains(key) && j[key].is_string()) field = j[key].get<std::string>();
      };
      take("backendUrl", s.baseUrl);
      take("publishableKey", s.publishableKey);
      take("webUrl", s.webUrl);
    }
  }
  overrideFrom("SHELF_MATES_BACKEND_URL", s.baseUrl);
  overrideFrom("SHELF_MATES_PUBLISHABLE_KEY", s.publishableKey);
  overrideFrom("SHELF_MATES_WEB_URL", s.webUrl);
  s.baseUrl = trimSlash(s.baseUrl);
  // A problem with the config file takes precedence over address and key checks; an empty web
  // address is allowed.
  if (out.problem.empty()) out.problem = checkAddress(s.baseUrl);
  if (out.problem.empty() && !s.webUrl.empty()) out.problem = checkAddress(s.webUrl);
  if (out.problem.empty() && s.publishableKey.empty()) out.problem = "no publishable key is set";
  return out;
}

std::string checkAddress(const std::string& url) {
  UrlParts p = parse(url);
  if (!p.ok) return "\"" + url + "\" is not a web address";
  // https is accepted for any host; http only passes for a loopback host.
  if (p.scheme == "https") return "";
  if (p.scheme == "http" && isLoopback(p.host)) return "";
  if (p.scheme == "http")
    return "refusing plain http to " + p.host + ": only this machine may be reached without https";
  return "refusing " + p.scheme + " address \"" + url + "\": the backend must be https";
}

std::string projectRef(const std::string& url) {
  std::string host = parse(url).host;
  return host.substr(0, host.find('.'));
}

std::string sessionKey(const std::string& baseUrl) {
  // Every backend on this machine has the same first label ("127"), so a
  // local one is told apart by its port; the local stand-in's usual port
  // keeps the plain key, under which its sessions are already stored.
  const UrlParts p = parse(baseUrl);
  std::string ref = projectRef(baseUrl);
  if (isLoopback(p.host) && !p.port.empty() && p.port != kStandinPort) ref += "-" + p.port;
  return "sb-" + ref + "-auth-token";
}

}  // namespace sm::account
