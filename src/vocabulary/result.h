/*
 * Carries the outcome of a call that can fail, so callers test it before reading the value or the
 * error.
 */
#pragma once
// Failures cross boundaries as values: either a value or one plain error text.

#include <optional>
#include <string>
#include <utility>

struct Done {};

template <typename T>
struct Result {
  std::optional<T> value;
  std::string error;

  static Result ok(T v) { return Result{std::move(v), {}}; }
  static Result fail(std::string text) { return Result{std::nullopt, std::move(text)}; }
  bool has_value() const { return value.has_value(); }
  explicit operator bool() const { return has_value(); }
  // Requires has_value(): on a failed result, dereferencing the empty optional is undefined
  // behaviour.
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};

using Status = Result<Done>;
inline Status success() { return Status::ok(Done{}); }
