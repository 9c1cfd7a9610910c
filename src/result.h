// A value or a failure, named like std::expected so that a later move to
// C++23 is a rename. Routines that can fail return one of these; only main
// turns a failure into the fatal stop.
#pragma once

#include <utility>
#include <variant>

/// Wraps a failure so that it can be told apart from a value of the same type.
template <typename E>
struct Unexpected {
  explicit Unexpected(E failure) : error(std::move(failure)) {}
  E error;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Unexpected<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const E& error() const { return std::get<1>(state_); }
  E& error() { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

/// Success without a value, or a failure.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(Unexpected<E> failure) : failure_(std::move(failure.error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const E& error() const { return failure_; }

 private:
  E failure_{};
  bool failed_ = false;
};
