#pragma once
// Callbacks that outlive their owner. An object whose callbacks may arrive
// after it is gone (a reply from the network, a timer, a worker's answer)
// holds a Lifetime and hands out tokens or wrapped callbacks; once the
// Lifetime ends, tokens read false and wrapped callbacks do nothing.
// Tokens are checked on the owner's thread.

#include <memory>
#include <utility>

namespace sm {

class Lifetime {
 public:
  class Token {
   public:
    explicit operator bool() const { return !alive_.expired(); }

   private:
    friend class Lifetime;
    explicit Token(std::weak_ptr<void> alive) : alive_(std::move(alive)) {}
    std::weak_ptr<void> alive_;
  };

  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  Token token() const { return Token(alive_); }

  // `fn` that runs only while the owner lives.
  template <class Fn>
  auto wrap(Fn fn) const {
    return [alive = token(), fn = std::move(fn)](auto&&... args) mutable {
      if (alive) fn(std::forward<decltype(args)>(args)...);
    };
  }

  // Starts a new life: tokens handed out so far read false from now on.
  void renew() { alive_ = std::make_shared<char>(); }

  // Ends it early: a destructor calls this first so that nothing its members
  // do while they are torn down calls back into it.
  void end() { alive_.reset(); }

 private:
  std::shared_ptr<void> alive_ = std::make_shared<char>();
};

}  // namespace sm
