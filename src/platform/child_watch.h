// A quiet child as the event loop sees it: output waiting to be read, and
// the end of the process.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include <boost/asio/any_io_executor.hpp>

#include "platform/child_process.h"

namespace marrowgate::platform {

class ChildWatch {
 public:
  // Takes over the child's output and, where the system has one, the sign
  // of its end.
  ChildWatch(boost::asio::any_io_executor executor, QuietChild& child);
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;
  ~ChildWatch();

  // Reads the output that waits, never blocking: how many bytes, none when
  // nothing waits. The output closes when the child's side is closed or
  // reading fails.
  std::size_t readOutput(std::span<char> buffer);
  bool outputOpen() const;

  // Whether the system tells when the child ends; where it does not, look
  // with QuietChild::ended now and then.
  bool tellsEnd() const;

  // Calls `sign` once, when output waits or closes, or when the child ends.
  // A wait already set is kept and the new sign dropped.
  void onOutput(std::function<void()> sign);
  void onEnd(std::function<void()> sign);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace marrowgate::platform
