/*
 * Turns a key=value settings file and command-line flags into a Config, then checks the result.
 * loadConfigFile hands each line's key and value to set, which looks the key up in a fixed table
 * of setters; numbers go through toInt and the schema list through toList. applyArguments loads
 * the file named by --config before applying any flag, so flags win wherever they stand. validate
 * runs on the finished Config and throws on the first missing or out-of-range setting.
 */
#include "gateway/config.h"

#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

namespace sm::gateway {

namespace {

// Accepts only a non-negative decimal that std::stoi consumes to the end. "12abc" stops at used =
// 2 of 5 and fails, "-3" parses but fails n < 0, and a value past int range makes stoi throw,
// which is caught and reported the same way. `key` only names the setting in the message, so flags
// pass their flag name.
int toInt(const std::string& key, const std::string& value) {
  std::size_t used = 0;
  int n = 0;
  try {
    n = std::stoi(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != value.size() || value.empty() || n < 0) {
    throw std::runtime_error(key + " must be a whole number, not \"" + value + "\"");
  }
  return n;
}

// Splits on commas and drops empty items, so "public,,shelf_mates," yields two names and "" yields
// none. Items are not trimmed, so a space after a comma stays in the next name.
std::vector<std::string> toList(const std::string& value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= value.size()) {
    auto comma = value.find(',', start);
    std::string item = value.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// portFile, devOutbox, restUser and authUser have no entry, so a file cannot set them and naming
// them fails as unknown.
void set(Config& c, const std::string& key, const std::string& value) {
  static const std::map<std::string, std::function<void(Config&, const std::string&)>> kSetters{
      {"port", [](Config& c, const std::string& v) { c.port = toInt("port", v); }},
      {"db_host", [](Config& c, const std::string& v) { c.dbHost = v; }},
      {"db_port", [](Config& c, const std::string& v) { c.dbPort = toInt("db_port", v); }},
      {"db_name", [](Config& c, const std::string& v) { c.dbName = v; }},
      {"db_application_name", [](Config& c, const std::string& v) { c.dbApplicationName = v; }},
      {"rest_pool_size",
       [](Config& c, const std::string& v) { c.restPoolSize = toInt("rest_pool_size", v); }},
      {"auth_pool_size",
       [](Config& c, const std::string& v) { c.authPoolSize = toInt("auth_pool_size", v); }},
      {"jwt_secret", [](Config& c, const std::string& v) { c.jwtSecret = v; }},
      {"publishable_key", [](Config& c, const std::string& v) { c.publishableKey = v; }},
      {"schemas", [](Config& c, const std::string& v) { c.schemas = toList(v); }},
      {"jwt_expiry_seconds",
       [](Config& c, const std::string& v) {
         c.jwtExpirySeconds = toInt("jwt_expiry_seconds", v);
       }},
      {"otp_lifetime_seconds",
       [](Config& c, const std::string& v) {
         c.otpLifetimeSeconds = toInt("otp_lifetime_seconds", v);
       }},
      {"otp_resend_seconds",
       [](Config& c, const std::string& v) {
         c.otpResendSeconds = toInt("otp_resend_seconds", v);
       }},
      {"otp_max_attempts",
       [](Config& c, const std::string& v) { c.otpMaxAttempts = toInt("otp_max_attempts", v); }},
      {"refresh_reuse_seconds",
       [](Config& c, const std::string& v) {
         c.refreshReuseSeconds = toInt("refresh_reuse_seconds", v);
       }},
      {"otp_failures_per_hour",
       [](Config& c, const std::string& v) {
         c.otpFailuresPerHour = toInt("otp_failures_per_hour", v);
       }},
      {"signups_per_hour",
       [](Config& c, const std::string& v) { c.signupsPerHour = toInt("signups_per_hour", v); }},
      {"code_mails_per_hour",
       [](Config& c, const std::string& v) {
         c.codeMailsPerHour = toInt("code_mails_per_hour", v);
       }},
      {"max_user_metadata_bytes",
       [](Config& c, const std::string& v) {
         c.maxUserMetadataBytes = toInt("max_user_metadata_bytes", v);
       }},
      {"max_user_metadata_keys",
       [](Config& c, const std::string& v) {
         c.maxUserMetadataKeys = toInt("max_user_metadata_keys", v);
       }},
      {"request_timeout_seconds",
       [](Config& c, const std::string& v) {
         c.requestTimeoutSeconds = toInt("request_timeout_seconds", v);
       }},
      {"max_rows", [](Config& c, const std::string& v) { c.maxRows = toInt("max_rows", v); }},
      {"max_connections",
       [](Config& c, const std::string& v) { c.maxConnections = toInt("max_connections", v); }},
      {"response_budget_bytes",
       [](Config& c, const std::string& v) {
         c.responseBudgetBytes = toInt("response_budget_bytes", v);
       }},
      {"max_connections_per_address",
       [](Config& c, const std::string& v) {
         c.maxConnectionsPerAddress = toInt("max_connections_per_address", v);
       }},
  };
  auto it = kSetters.find(key);
  // An unknown key throws before anything changes, so a misspelt line stops loading rather than
  // being ignored.
  if (it == kSetters.end()) throw std::runtime_error("unknown setting " + key);
  it->second(c, value);
}

}  // namespace

// Settings apply in file order, so a key given twice keeps its last value. Errors from set are
// rethrown with the path and line number in front, for example "<path>:7: unknown setting prot".
void loadConfigFile(const std::string& path, Config& config) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Only a '#' in the first column marks a comment; a line of spaces has no '=' and fails.
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first '=', so a value may itself contain '='; spaces around it become part of
    // the key or value.
    auto eq = line.find('=');
    if (eq == std::string::npos) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": expected key=value");
    }
    try {
      set(config, line.substr(0, eq), line.substr(eq + 1));
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": " + e.what());
    }
  }
}

void applyArguments(int argc, char** argv, Config& config, std::string& configPath) {
  // Read the file first so that later flags override it whatever their order.
  for (int i = 1; i + 1 < argc; ++i) {
    // Stopping one short of the end guarantees argv[i + 1] exists. A later --config replaces an
    // earlier one, and a trailing --config with no value is left for the second pass to reject.
    if (std::string(argv[i]) == "--config") configPath = argv[i + 1];
  }
  // A path the caller set beforehand is loaded too when no flag replaces it.
  if (!configPath.empty()) loadConfigFile(configPath, config);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances the loop index past the value, so a flag's value is never read as a flag.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--config") {
      // The file was loaded in the first pass; this only steps over its path.
      value();
    } else if (arg == "--port") {
      config.port = toInt("--port", value());
    } else if (arg == "--port-file") {
      config.portFile = value();
    } else if (arg == "--db-host") {
      config.dbHost = value();
    } else if (arg == "--db-port") {
      config.dbPort = toInt("--db-port", value());
    } else if (arg == "--dev-outbox") {
      config.devOutbox = true;
    } else {
      throw std::runtime_error("unknown argument " + arg);
    }
  }
}

// The first failing check throws, so one problem is reported per run. Key checks are on length
// only: a 20-character publishable key passes, a 19-character one does not.
void validate(const Config& config) {
  if (config.jwtSecret.size() < 32) {
    throw std::runtime_error("jwt_secret must be set and at least 32 characters long");
  }
  if (config.publishableKey.size() < 20) {
    throw std::runtime_error("publishable_key must be set");
  }
  if (config.dbHost.empty()) throw std::runtime_error("db_host must be set");
  if (config.schemas.empty()) throw std::runtime_error("schemas must name at least one schema");
  // toInt accepts 0, so these fields need their own lower bound of 1.
  if (config.requestTimeoutSeconds < 1 || config.maxConnections < 1 ||
      config.maxConnectionsPerAddress < 1) {
    throw std::runtime_error("request timeout and connection limits must be at least 1");
  }
  if (config.restPoolSize < 1 || config.authPoolSize < 1) {
    throw std::runtime_error("pool sizes must be at least 1");
  }
}

}  // namespace sm::gateway
