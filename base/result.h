// Result values: a value or an error that carries a text.
//
// Functions that can fail return Result<T> (or Status when there is no value)
// and are [[nodiscard]]. Errors are passed up with the statement-style macros
//
//     TRY(do_something());                  // Status or Result<T>, value dropped
//     TRY_ASSIGN(auto tree, parse(text));   // declares or assigns from Result<T>
//
// and reported where the caller decides. Misuse (reading the value of a failed
// result, or the error of a good one) is an assertion.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/assert.h"

namespace quorvella {

// The general error: a text naming what failed.
struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

// An error on its way into a Result of any value type.
template <typename E>
struct Failure {
  E error;
};

[[nodiscard]] inline Failure<Error> fail(std::string message) { return {Error{std::move(message)}}; }

template <typename... Args>
[[nodiscard]] Failure<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return {Error{fmt::format(format, std::forward<Args>(args)...)}};
}

template <typename E>
[[nodiscard]] Failure<std::decay_t<E>> fail_with(E&& error) {
  return {std::forward<E>(error)};
}

template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  using Value = T;
  using ErrorType = E;

  template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&>>>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <typename F, typename = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    QV_ASSERT(ok(), "value() of a failed Result");
    return std::get<0>(state_);
  }
  const T& value() const& {
    QV_ASSERT(ok(), "value() of a failed Result");
    return std::get<0>(state_);
  }
  T&& value() && {
    QV_ASSERT(ok(), "value() of a failed Result");
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& {
    QV_ASSERT(!ok(), "error() of a good Result");
    return std::get<1>(state_);
  }
  E&& error() && {
    QV_ASSERT(!ok(), "error() of a good Result");
    return std::get<1>(std::move(state_));
  }

  // The error, ready to be returned from a function with another value type.
  Failure<E> failure() && { return {std::move(*this).error()}; }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using Value = void;
  using ErrorType = E;

  Result() = default;
  template <typename F, typename = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Failure<F> failure) : error_(std::move(failure.error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  const E& error() const& {
    QV_ASSERT(!ok(), "error() of a good Result");
    return error_;
  }
  E&& error() && {
    QV_ASSERT(!ok(), "error() of a good Result");
    return std::move(error_);
  }
  Failure<E> failure() && { return {std::move(*this).error()}; }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace quorvella

#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)
#define QV_RESULT_VAR QV_CONCAT(qv_result_, __LINE__)

// Returns the error of `expr` from the enclosing function.
#define TRY(expr)                                  \
  do {                                             \
    auto&& qv_try_result = (expr);                 \
    if (!qv_try_result.ok())                       \
      return std::move(qv_try_result).failure();   \
  } while (false)

// `decl = value of expr`, or returns its error from the enclosing function.
// Expands to several statements: do not use it as the body of an unbraced if.
#define TRY_ASSIGN(decl, expr)                 \
  auto&& QV_RESULT_VAR = (expr);               \
  if (!QV_RESULT_VAR.ok())                     \
    return std::move(QV_RESULT_VAR).failure(); \
  decl = std::move(QV_RESULT_VAR).value()
