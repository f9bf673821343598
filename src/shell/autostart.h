#pragma once
// Login start. Implementations touch the disk: call them off the main loop.
// Failures throw std::runtime_error.

namespace sm::shell {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual bool isEnabled() = 0;
  virtual void enable() = 0;
  virtual void disable() = 0;
};

}  // namespace sm::shell
