/*
 * Keeps one secret per key, preferring the desktop keyring and falling back to a private file.
 * Every public call is queued as a job on `worker_`, so keyring and file access run off the main
 * thread, and only `load` posts its answer back to the main thread. Keys whose secret went to a
 * file are remembered in `inFile_`. While that set is not empty, the worker's idle hook calls
 * `moveToKeyring` every `recheck_`. `recheck_` doubles while the keyring stays unusable and is
 * reset to one second whenever a new key lands in a file.
 */
#include "platform/linux/keyring_store.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sm::platform {
namespace {

// Built once on first use. The single string attribute "key" is what every lookup, store and clear
// matches on.
const SecretSchema* sessionSchema() {
  static const SecretSchema schema = [] {
    // Value-initialised so the unused attribute slots stay zeroed, which ends the attribute list.
    SecretSchema s{};
    s.name = "org.shelfmates.Session";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Loops because `write` may take only part of the text. Any error or zero-byte write returns false
// and leaves the file partly written.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

KeyringStore::KeyringStore(Dispatcher& mainThread, std::filesystem::path fileDir)
    : mainThread_(mainThread),
      dir_(std::move(fileDir)),
      worker_(mainThread, Worker::AtExit::FinishWaiting) {
  // While a secret waits in a file, quiet spells are spent on the keyring.
  worker_.whenIdle({[this]() -> std::optional<std::chrono::milliseconds> {
                      // Nothing waits in a file, so no idle run is asked for.
                      if (inFile_.empty()) return std::nullopt;
                      return recheck_;
                    },
                    [this] { moveToKeyring(); }});
}

KeyringStore::~KeyringStore() = default;

void KeyringStore::moveToKeyring() {
  // With the keyring still unusable the wait doubles up to the cap: 1000, 2000, 4000, 8000, 16000,
  // 32000, then 60000 ms.
  if (!keyringUsable()) {
    recheck_ = std::min(recheck_ * 2, kKeyringRecheckMax);
    return;
  }
  for (auto it = inFile_.begin(); it != inFile_.end();) {
    std::optional<std::string> text = fileLoad(*it);
    // A file that can no longer be read leaves nothing to move, so the key is dropped too. A
    // failed keyring store keeps both the file and the key for the next round.
    if (!text || keyringStore(*it, *text)) {
      fileClear(*it);
      it = inFile_.erase(it);
    } else {
      ++it;
    }
  }
}

void KeyringStore::load(const std::string& key,
                        std::function<void(std::optional<std::string>)> done) {
  worker_.run([this, key, done] {
    // The keyring wins when it holds the key, even if an older file copy exists.
    std::optional<std::string> text = keyringLoad(key);
    if (!text) {
      text = fileLoad(key);
      if (text) {
        // A secret found only on disk is queued for moving, and the backoff restarts at one
        // second.
        inFile_.insert(key);
        recheck_ = kKeyringRecheckFirst;
      }
    }
    // `done` always runs on the main thread, with nullopt when neither place has the key.
    mainThread_.post([done, text] { done(text); });
  });
}

void KeyringStore::store(const std::string& key, const std::string& text) {
  worker_.run([this, key, text] {
    if (keyringStore(key, text)) {
      fileClear(key);  // no second copy of the secret on disk
      inFile_.erase(key);
    } else if (fileStore(key, text)) {
      inFile_.insert(key);
      recheck_ = kKeyringRecheckFirst;
    }
  });
}

void KeyringStore::clear(const std::string& key) {
  // Both copies are removed whether or not either existed, so clearing an unknown key is harmless.
  worker_.run([this, key] {
    keyringClear(key);
    fileClear(key);
    inFile_.erase(key);
  });
}

// The keyring is used only when a Secret Service is already running and its
// default collection is unlocked: starting one on demand, or unlocking or
// creating a collection, would put up a prompt and could block forever.
bool KeyringStore::keyringUsable() const {
  // Without a session bus there is no Secret Service; asking GLib to find one
  // anyway could start a bus through X11.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Either a bus address in the environment or the standard socket at $XDG_RUNTIME_DIR/bus is
  // enough to go on.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!(address && *address) &&
      !(runtime && *runtime && std::filesystem::exists(std::string(runtime) + "/bus")))
    return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (!bus) return false;
  // Asks the bus daemon whether anyone owns the Secret Service name, waiting at most 2000 ms. A
  // name that is only activatable reports false here, so nothing gets started.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_clear_error(&error);
  g_object_unref(bus);
  gboolean running = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &running);
    g_variant_unref(reply);
  }
  if (!running) return false;
  // SECRET_SERVICE_NONE neither opens a session nor loads collections, keeping this probe light.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  g_clear_error(&error);
  if (!service) return false;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  g_clear_error(&error);
  // A missing default collection and a locked one both make the keyring unusable.
  bool usable = collection && !secret_collection_get_locked(collection);
  if (collection) g_object_unref(collection);
  g_object_unref(service);
  return usable;
}

std::optional<std::string> KeyringStore::keyringLoad(const std::string& key) {
  if (!keyringUsable()) return std::nullopt;
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(sessionSchema(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  // No error and no secret means the keyring simply holds no item for this key.
  if (!secret) return std::nullopt;
  std::string out = secret;
  secret_password_free(secret);
  return out;
}

bool KeyringStore::keyringStore(const std::string& key, const std::string& text) {
  if (!keyringUsable()) return false;
  GError* error = nullptr;
  gboolean ok =
      secret_password_store_sync(sessionSchema(), SECRET_COLLECTION_DEFAULT, "Shelf Mates sign-in",
                                 text.c_str(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error) g_error_free(error);
  // Success needs both a true result and no error.
  return ok && !error;
}

void KeyringStore::keyringClear(const std::string& key) {
  if (!keyringUsable()) return;
  GError* error = nullptr;
  secret_password_clear_sync(sessionSchema(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error) g_error_free(error);
}

// Every character other than letters, digits, '-' and '_' becomes '_', so "user@host" maps to
// "user_host.json".
std::filesystem::path KeyringStore::fileFor(const std::string& key) const {
  std::string name;
  for (char c : key)
    name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return dir_ / (name + ".json");
}

// Reads the whole file as bytes. A missing file gives nullopt, and an empty file gives an empty
// string.
std::optional<std::string> KeyringStore::fileLoad(const std::string& key) {
  std::ifstream in(fileFor(key), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Written to a private temporary file, synced, then renamed over the old one.
bool KeyringStore::fileStore(const std::string& key, const std::string& text) {
  std::error_code ec;
  // The mode is set only when this call created the directory; an existing directory keeps its
  // mode.
  if (std::filesystem::create_directories(dir_, ec)) ::chmod(dir_.c_str(), 0700);
  std::filesystem::path file = fileFor(key);
  std::string tmp = file.string() + ".tmp";
  ::unlink(tmp.c_str());
  // A stale temporary from an earlier failed write was just removed, so O_EXCL can succeed. O_EXCL
  // and O_NOFOLLOW refuse a file or symlink that appears at this path meanwhile.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // Synced before the rename so the new name never points at data that is not yet on disk.
  bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  // The rename replaces the old file in one step, so a reader sees either the old secret or the
  // new one.
  if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

void KeyringStore::fileClear(const std::string& key) { ::unlink(fileFor(key).c_str()); }

}  // namespace sm::platform
