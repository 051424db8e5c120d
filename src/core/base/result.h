// Results and failures: every expected failure travels as a value.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace marrowgate {

enum class FailureKind { invalid, notFound, conflict, unreadable, locked, io };

// The kind's name as the API shows it ("invalid", "notFound", ...).
std::string_view nameOf(FailureKind kind);
// The exit code of a command-line program that reports a failure of the kind.
int exitCodeOf(FailureKind kind);
// The HTTP status that the REST endpoint answers a failure of the kind with.
int httpStatusOf(FailureKind kind);

struct Failure {
  FailureKind kind;
  std::string message;  // a whole sentence for the user or the agent

  static Failure invalid(std::string message) { return {FailureKind::invalid, std::move(message)}; }
  static Failure notFound(std::string message) { return {FailureKind::notFound, std::move(message)}; }
  static Failure conflict(std::string message) { return {FailureKind::conflict, std::move(message)}; }
  static Failure unreadable(std::string message) { return {FailureKind::unreadable, std::move(message)}; }
  static Failure locked(std::string message) { return {FailureKind::locked, std::move(message)}; }
  static Failure io(std::string message) { return {FailureKind::io, std::move(message)}; }

  bool operator==(const Failure&) const = default;
};

// The value of a result that carries nothing but success.
struct Done {
  bool operator==(const Done&) const = default;
};

template <class T>
class [[nodiscard]] Result {
 public:
  using Value = T;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }

  const Failure& failure() const {
    assert(!ok());
    return std::get<1>(state_);
  }

  std::optional<T> valueOrNull() const& { return ok() ? std::optional<T>(value()) : std::nullopt; }

  template <class F>
  auto map(F&& f) const& -> Result<std::invoke_result_t<F, const T&>> {
    if (!ok()) return failure();
    return std::forward<F>(f)(value());
  }
  template <class F>
  auto map(F&& f) && -> Result<std::invoke_result_t<F, T&&>> {
    if (!ok()) return failure();
    return std::forward<F>(f)(std::move(*this).value());
  }

  template <class F>
  auto then(F&& f) const& -> std::invoke_result_t<F, const T&> {
    if (!ok()) return failure();
    return std::forward<F>(f)(value());
  }
  template <class F>
  auto then(F&& f) && -> std::invoke_result_t<F, T&&> {
    if (!ok()) return failure();
    return std::forward<F>(f)(std::move(*this).value());
  }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace marrowgate
