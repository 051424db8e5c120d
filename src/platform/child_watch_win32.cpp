#include "platform/child_watch.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/windows/object_handle.hpp>

#include "platform/win32_support.h"

namespace marrowgate::platform {

namespace asio = boost::asio;

namespace {

// An anonymous pipe tells nobody that bytes wait: it is looked at again
// after this pause while nothing does.
constexpr std::chrono::milliseconds kLookEvery{20};

}  // namespace

// Shared with the waits in flight, which may finish after the watch is gone.
struct ChildWatch::State {
  State(asio::any_io_executor executor, HANDLE outputPipe) : output(outputPipe), look(executor) {}
  ~State() { closeOutput(); }

  void closeOutput() {
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    output = INVALID_HANDLE_VALUE;
  }

  // How many bytes wait, or nothing once every writer closed the pipe.
  std::optional<DWORD> waiting() {
    DWORD available = 0;
    if (output == INVALID_HANDLE_VALUE) return std::nullopt;
    if (::PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr) == 0) return std::nullopt;
    return available;
  }

  // Looks now and then until bytes wait or the pipe is finished, then
  // signs; told on the loop, never from inside the call that armed it.
  static void lookForOutput(const std::shared_ptr<State>& state, std::function<void()> sign) {
    std::optional<DWORD> available = state->waiting();
    const bool ready = !available || *available > 0;
    state->look.expires_after(ready ? std::chrono::milliseconds(0) : kLookEvery);
    state->look.async_wait([state, sign = std::move(sign)](boost::system::error_code error) mutable {
      std::optional<DWORD> now = state->waiting();
      if (!error && now && *now == 0) {
        lookForOutput(state, std::move(sign));
        return;
      }
      state->outputArmed = false;
      sign();
    });
  }

  HANDLE output;
  asio::steady_timer look;
  std::optional<asio::windows::object_handle> end;  // the process, signalled once it ended
  bool outputArmed = false, endArmed = false;
};

ChildWatch::ChildWatch(asio::any_io_executor executor, QuietChild& child)
    : state_(std::make_shared<State>(executor, win32::handleFromInt(child.releaseOutput()))) {
  int end = child.releaseExitSignal();
  if (end != -1) state_->end.emplace(executor, win32::handleFromInt(end));
}

ChildWatch::~ChildWatch() {
  state_->look.cancel();
  boost::system::error_code ignored;
  if (state_->end) state_->end->close(ignored);
  state_->closeOutput();
}

std::size_t ChildWatch::readOutput(std::span<char> buffer) {
  std::optional<DWORD> available = state_->waiting();
  if (!available) {
    state_->closeOutput();
    return 0;
  }
  if (*available == 0) return 0;
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), *available));
  if (::ReadFile(state_->output, buffer.data(), want, &got, nullptr) == 0) {
    state_->closeOutput();
    return 0;
  }
  return got;
}

bool ChildWatch::outputOpen() const { return state_->output != INVALID_HANDLE_VALUE; }

bool ChildWatch::tellsEnd() const { return state_->end.has_value(); }

void ChildWatch::onOutput(std::function<void()> sign) {
  if (!outputOpen() || state_->outputArmed) return;
  state_->outputArmed = true;
  State::lookForOutput(state_, std::move(sign));
}

void ChildWatch::onEnd(std::function<void()> sign) {
  if (!state_->end || state_->endArmed) return;
  state_->endArmed = true;
  state_->end->async_wait([state = state_, sign = std::move(sign)](boost::system::error_code) {
    state->endArmed = false;
    sign();
  });
}

}  // namespace marrowgate::platform
