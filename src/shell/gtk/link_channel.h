#pragma once
// One end of the link to or from the window process on the GLib main loop:
// frames in, frames out, never blocking. Whatever cannot be written yet
// waits in memory until the other end reads.

#include <functional>
#include <string>
#include <string_view>

#include "shell/window_link.h"

typedef unsigned int guint;

namespace sm::shell {

class LinkChannel {
 public:
  // Takes ownership of `fd`, a connected stream socket.
  LinkChannel(int fd, std::function<void(std::string frame)> onFrame,
              std::function<void()> onClosed);
  ~LinkChannel();
  LinkChannel(const LinkChannel&) = delete;
  LinkChannel& operator=(const LinkChannel&) = delete;

  void send(std::string_view payload);
  bool open() const { return fd_ >= 0; }

 private:
  static int onReadable(int fd, unsigned condition, void* self);
  static int onWritable(int fd, unsigned condition, void* self);
  void flush();
  void close();

  int fd_;
  std::function<void(std::string)> onFrame_;
  std::function<void()> onClosed_;
  LinkFrameReader reader_;
  std::string out_;
  guint readWatch_ = 0;
  guint writeWatch_ = 0;
};

}  // namespace sm::shell
