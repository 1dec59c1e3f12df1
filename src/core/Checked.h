#pragma once
// Checked size arithmetic and a small result type for code that must not overflow or throw.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ink {

template <typename T>
std::optional<T> checked_add(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

template <typename T>
std::optional<T> checked_mul(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

template <typename T>
std::optional<T> checked_mul(std::optional<T> a, T b) {
  if (!a) return std::nullopt;
  return checked_mul(*a, b);
}

// Converts between integer types, failing when the value does not fit.
template <typename To, typename From>
std::optional<To> checked_cast(From v) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  if (!std::in_range<To>(v)) return std::nullopt;
  return static_cast<To>(v);
}

// Error with a short human-readable detail.
struct Error {
  std::string message;
};

// A value or an error. gcc 12 has no std::expected; this covers what we need.
template <typename T>
class Result {
public:
  Result(T value) : m_v(std::move(value)) {}
  Result(Error e) : m_v(std::move(e)) {}
  bool ok() const { return std::holds_alternative<T>(m_v); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(m_v); }
  const T& value() const { return std::get<T>(m_v); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<Error>(m_v).message; }

private:
  std::variant<T, Error> m_v;
};

template <>
class Result<void> {
public:
  Result() = default;
  Result(Error e) : m_err(std::move(e.message)), m_failed(true) {}
  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return m_err; }

private:
  std::string m_err;
  bool m_failed = false;
};

} // namespace ink
