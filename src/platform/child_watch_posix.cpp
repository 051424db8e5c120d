/*
 * Turns readiness on a child's descriptors into callbacks that fire once. The constructor takes
 * both descriptors from the child into a shared state, and each wait holds its own reference to
 * that state, so a handler can still run after the watch is destroyed. A caller sets a wait, gets
 * its sign, calls readOutput until it gives 0, and sets the wait again while outputOpen holds.
 */
#include "platform/child_watch.h"

#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <optional>

namespace marrowgate::platform {

namespace asio = boost::asio;

// Shared with the waits in flight, which may finish after the watch is gone.
struct ChildWatch::State {
  State(asio::any_io_executor executor, int outputDescriptor) : output(executor, outputDescriptor) {}
  asio::posix::stream_descriptor output;
  std::optional<asio::posix::stream_descriptor> end;  // a process descriptor, readable once the child ended
  bool outputArmed = false, endArmed = false;
};

ChildWatch::ChildWatch(asio::any_io_executor executor, QuietChild& child)
    : state_(std::make_shared<State>(executor, child.releaseOutput())) {
  // A negative descriptor means there is no exit signal: end stays empty, tellsEnd is false and
  // onEnd does nothing.
  int end = child.releaseExitSignal();
  if (end >= 0) state_->end.emplace(executor, end);
}

ChildWatch::~ChildWatch() {
  boost::system::error_code ignored;
  // Closing cancels the waits in flight. Their handlers still run, with an error they ignore, so
  // sign may be called after the destructor.
  state_->output.close(ignored);
  if (state_->end) state_->end->close(ignored);
}

std::size_t ChildWatch::readOutput(std::span<char> buffer) {
  if (!state_->output.is_open()) return 0;
  ssize_t got = ::read(state_->output.native_handle(), buffer.data(), buffer.size());
  if (got > 0) return static_cast<std::size_t>(got);
  // A read of 0 is the end of the output. EAGAIN and EINTR only mean nothing was read this time,
  // so the descriptor stays open. The buffer must have room, as an empty one also reads 0.
  if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
    boost::system::error_code ignored;
    state_->output.close(ignored);
  }
  return 0;
}

bool ChildWatch::outputOpen() const { return state_->output.is_open(); }

bool ChildWatch::tellsEnd() const { return state_->end.has_value(); }

void ChildWatch::onOutput(std::function<void()> sign) {
  if (!state_->output.is_open() || state_->outputArmed) return;
  state_->outputArmed = true;
  state_->output.async_wait(asio::posix::descriptor_base::wait_read,
                            [state = state_, sign = std::move(sign)](boost::system::error_code) {
                              // Cleared before the call, so that sign itself can set the next
                              // wait.
                              state->outputArmed = false;
                              sign();
                            });
}

void ChildWatch::onEnd(std::function<void()> sign) {
  if (!state_->end || state_->endArmed) return;
  state_->endArmed = true;
  state_->end->async_wait(asio::posix::descriptor_base::wait_read,
                          [state = state_, sign = std::move(sign)](boost::system::error_code) {
                            state->endArmed = false;
                            sign();
                          });
}

}  // namespace marrowgate::platform
