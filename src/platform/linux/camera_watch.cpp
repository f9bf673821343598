/*
 * Tells the caller whether another process of the same user has a video device node open.
 * CameraWatch::start opens a nonblocking inotify descriptor and watches each existing node for
 * opens and closes. InotifyCameraWatch also watches the folder, so new or re-permissioned nodes
 * get watched, and it reads events on the GLib main loop. After a settle timer it rescans /proc
 * through cameraHeldByOthers. changed is called only when the answer differs from the last one
 * reported, which starts as false.
 */
#include "platform/linux/camera_watch.h"

#include <dirent.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

namespace sm::platform::linux_host {
namespace {

constexpr guint kSettleMs = 300;  // opens and closes come in bursts

// A prefix test, so "video0" and "video10" both count.
bool isCameraNode(const char* name) { return std::strncmp(name, "video", 5) == 0; }

// `prefix`: the devices' folder and "/video".
bool processHoldsCamera(const std::string& pidDir, const std::string& prefix) {
  std::string fdDir = pidDir + "/fd";
  DIR* d = opendir(fdDir.c_str());
  if (!d) return false;  // not ours to read, or gone
  bool found = false;
  char target[PATH_MAX];
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    // Reads each descriptor link's target relative to the fd folder. One byte is kept back for the
    // terminator, which readlink does not write.
    ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    // With prefix "/dev/video", a target of "/dev/video0" matches and "/dev/null" does not.
    if (std::strncmp(target, prefix.c_str(), prefix.size()) == 0) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// Watches a camera node for being opened and closed. A node that is not ours
// to read yet (just plugged in, before its access rights are set) is watched
// once they change.
void watchNode(int fd, const std::string& devices, const char* name) {
  if (!isCameraNode(name)) return;
  const std::string path = devices + "/" + name;
  // Adding a watch for an inode already watched updates that watch rather than adding a second, so
  // repeating this after an attribute change is harmless. A failure is ignored until the next
  // folder event.
  inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE);
}

class InotifyCameraWatch final : public CameraWatch {
 public:
  InotifyCameraWatch(int fd, std::string devices, std::function<void(bool)> changed)
      : fd_(fd), devices_(std::move(devices)), changed_(std::move(changed)) {
    // Cameras plugged in later (a dock, a USB webcam) appear in the folder.
    folder_ = inotify_add_watch(fd_, devices_.c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO);
    source_ = g_unix_fd_add(
        fd_, G_IO_IN,
        [](int, GIOCondition, gpointer self) -> gboolean {
          static_cast<InotifyCameraWatch*>(self)->readEvents();
          return G_SOURCE_CONTINUE;
        },
        this);
    // Reports true at once if a camera is already in use; false is not reported, because reported_
    // starts false.
    check();
  }

  ~InotifyCameraWatch() override {
    if (settle_) g_source_remove(settle_);
    g_source_remove(source_);
    close(fd_);
  }

 private:
  void readEvents() {
    alignas(inotify_event) char buf[4096];
    ssize_t n = 0;
    // The descriptor is nonblocking, so this drains every queued event and stops when read returns
    // -1.
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        // Only named events from the folder watch add node watches; events from node watches only
        // lead to the settle timer below.
        if (e->wd == folder_ && e->len > 0) watchNode(fd_, devices_, e->name);
        p += sizeof(inotify_event) + e->len;
      }
    }
    // A timer that is already pending absorbs this burst: one check after kSettleMs covers every
    // event since it was set.
    if (settle_) return;
    settle_ = g_timeout_add(
        kSettleMs,
        [](gpointer self) -> gboolean {
          auto* w = static_cast<InotifyCameraWatch*>(self);
          // Cleared before check(), so events arriving after this point schedule a fresh timer.
          w->settle_ = 0;
          w->check();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void check() {
    bool inUse = cameraHeldByOthers(devices_);
    if (inUse == reported_) return;
    reported_ = inUse;
    changed_(inUse);
  }

  int fd_;
  int folder_ = -1;
  std::string devices_;
  std::function<void(bool)> changed_;
  guint source_ = 0, settle_ = 0;
  bool reported_ = false;
};

}  // namespace

bool cameraHeldByOthers(const std::string& devices) {
  const std::string prefix = devices + "/video";
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  const uid_t me = getuid();
  const std::string self = std::to_string(getpid());
  bool found = false;
  while (dirent* e = readdir(proc)) {
    // Skips non-numeric entries of /proc and this process itself.
    if (e->d_name[0] < '0' || e->d_name[0] > '9' || self == e->d_name) continue;
    struct stat st {};
    std::string dir = std::string("/proc/") + e->d_name;
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    if (processHoldsCamera(dir, prefix)) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

std::unique_ptr<CameraWatch> CameraWatch::start(std::function<void(bool)> changed,
                                                const std::string& devices) {
  // The descriptor passes to InotifyCameraWatch, which closes it in its destructor.
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  if (DIR* dev = opendir(devices.c_str())) {
    while (dirent* e = readdir(dev)) watchNode(fd, devices, e->d_name);
    closedir(dev);
  }
  return std::make_unique<InotifyCameraWatch>(fd, devices, std::move(changed));
}

}  // namespace sm::platform::linux_host
