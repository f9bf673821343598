#pragma once
// Whether another program of this user holds a camera (/dev/video*) open.
// Opening and closing a camera node, and a node appearing (a camera plugged
// in), are noticed through inotify; only then are the processes looked at.

#include <functional>
#include <memory>
#include <string>

namespace sm::platform::linux_host {

class CameraWatch {
 public:
  // Null only without inotify. `devices` is the folder the nodes live in
  // (another one only in tests).
  static std::unique_ptr<CameraWatch> start(std::function<void(bool inUse)> changed,
                                            const std::string& devices = "/dev");
  virtual ~CameraWatch() = default;
};

// True when a process of this user other than this one has one of the
// device nodes in `devices` open. Reads /proc.
bool cameraHeldByOthers(const std::string& devices = "/dev");

}  // namespace sm::platform::linux_host
