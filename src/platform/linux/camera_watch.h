#pragma once
// Whether another program of this user holds a camera (/dev/video*) open.
// Opening and closing a camera node is noticed through inotify; only then
// are the processes looked at.

#include <functional>
#include <memory>

namespace sm::platform::linux_host {

class CameraWatch {
 public:
  // Null when there is no camera node to watch.
  static std::unique_ptr<CameraWatch> start(std::function<void(bool inUse)> changed);
  virtual ~CameraWatch() = default;
};

// True when a process of this user other than this one has one of the
// device nodes open. Reads /proc.
bool cameraHeldByOthers();

}  // namespace sm::platform::linux_host
