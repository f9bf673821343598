/*
 * Wraps a nonblocking stream socket in GLib main-loop watches to exchange frames. A read watch
 * feeds incoming bytes to reader_ and hands each complete frame to onFrame_; send() queues framed
 * payloads in out_ and flush() writes as much as the socket takes, adding a one-shot write watch
 * when it would block. close() is the one teardown path: it removes both watches, closes the
 * descriptor, drops unsent output and calls onClosed_ at most once.
 */
#include "shell/gtk/link_channel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/log.h"

namespace sm::shell {

LinkChannel::LinkChannel(int fd, std::function<void(std::string)> onFrame,
                         std::function<void()> onClosed)
    : fd_(fd), onFrame_(std::move(onFrame)), onClosed_(std::move(onClosed)) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  readWatch_ = g_unix_fd_add(
      fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint fd, GIOCondition condition, gpointer self) -> gboolean {
        return onReadable(fd, condition, self);
      },
      this);
}

LinkChannel::~LinkChannel() {
  // Clearing onClosed_ first keeps the owner from being called back while it destroys the channel.
  onClosed_ = nullptr;
  close();
}

void LinkChannel::send(std::string_view payload) {
  if (fd_ < 0) return;
  out_ += linkFrame(payload);
  flush();
}

void LinkChannel::flush() {
  while (!out_.empty() && fd_ >= 0) {
    const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // When the socket is full the rest stays in out_, and a single write watch waits for room.
      if (writeWatch_ == 0)
        writeWatch_ = g_unix_fd_add(
            fd_, G_IO_OUT,
            [](gint fd, GIOCondition condition, gpointer self) -> gboolean {
              return onWritable(fd, condition, self);
            },
            this);
      return;
    }
    close();  // the other end is gone
    return;
  }
  if (out_.empty() && writeWatch_ != 0) {
    g_source_remove(writeWatch_);
    writeWatch_ = 0;
  }
}

int LinkChannel::onWritable(int, unsigned, void* self) {
  auto* c = static_cast<LinkChannel*>(self);
  // The watch ends itself by returning G_SOURCE_REMOVE, so its id is cleared first; flush() adds a
  // fresh one if the socket fills again.
  c->writeWatch_ = 0;
  c->flush();
  return G_SOURCE_REMOVE;
}

int LinkChannel::onReadable(int, unsigned, void* self) {
  auto* c = static_cast<LinkChannel*>(self);
  char buffer[64 * 1024];
  for (;;) {
    // Reads until the socket would block, so one wakeup drains everything pending.
    const ssize_t n = ::read(c->fd_, buffer, sizeof buffer);
    if (n > 0) {
      c->reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of stream or an error: hand out what arrived, then close.
    c->readWatch_ = 0;
    while (auto frame = c->reader_.next()) c->onFrame_(std::move(*frame));
    c->close();
    return G_SOURCE_REMOVE;
  }
  // A frame handler may end this channel's owner: take frames one at a
  // time and stop once closed.
  while (c->fd_ >= 0) {
    auto frame = c->reader_.next();
    if (!frame) break;
    c->onFrame_(std::move(*frame));
  }
  // A reader that has lost the frame boundaries can never recover them, so the link is closed.
  if (c->fd_ >= 0 && c->reader_.broken()) {
    logWarning("the window link is out of step; closing it");
    c->close();
    return G_SOURCE_REMOVE;
  }
  return c->fd_ >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void LinkChannel::close() {
  if (fd_ < 0) return;
  if (readWatch_ != 0) g_source_remove(readWatch_);
  if (writeWatch_ != 0) g_source_remove(writeWatch_);
  readWatch_ = writeWatch_ = 0;
  ::close(fd_);
  fd_ = -1;
  out_.clear();
  if (auto closed = std::move(onClosed_)) closed();
}

}  // namespace sm::shell
