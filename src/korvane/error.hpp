// The system's error value and the result type that carries it.
//
// `Error` holds a root message and the context messages that callers added on
// the way out. Its display form, `to_string()`, is the outermost message
// followed, for each inner message in turn, by ": " and that message; it is the
// text every Python exception carries.
//
// `Result<T>` is a value or an `Error`; `Status` is `Result<void>`. Failures are
// returned, never thrown. A broken internal invariant is different: it throws
// `ProgrammingError` (see `KV_CHECK`), which the binding layer turns into a
// Python exception instead of ending the process.
//
// Reading the value of a failed Result, or the error of a successful one, is
// a programming error: it throws `ProgrammingError` at once.
//
// Thread safety: plain values; distinct objects may be used from different
// threads, one object from one thread at a time.
#pragma once

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane {

class Error;

// Throw `ProgrammingError` for a Result read without being checked (see
// Result below).
[[noreturn]] void unchecked_value(const Error& error);
[[noreturn]] void unchecked_error();

class Error {
 public:
  explicit Error(std::string message);
  Error(const Error& other);
  Error& operator=(const Error& other);
  Error(Error&&) noexcept = default;
  Error& operator=(Error&&) noexcept = default;
  ~Error() = default;

  // Adds `outer` as the new outermost message.
  Error& context(std::string outer) &;
  Error&& context(std::string outer) &&;

  // The outermost message.
  const std::string& message() const;
  // The innermost (root) message.
  const std::string& root() const;
  // Outermost first.
  std::vector<std::string> chain() const;
  // "{:#}": the chain joined with ": ", outermost first.
  std::string to_string() const;

 private:
  friend void unchecked_value(const Error& error);

  // Innermost first, so adding a context is a push_back.
  std::unique_ptr<std::vector<std::string>> messages_;
};

// A broken internal invariant: never caused by user input.
class ProgrammingError : public std::logic_error {
 public:
  explicit ProgrammingError(const std::string& message) : std::logic_error(message) {}
};

[[noreturn]] void programming_error(const std::string& message);

// The value or the error lives in place (a tagged union rather than a
// `std::variant`, so that destroying a Result is an inline test of its tag:
// Results are made and dropped on every edge of a search).
template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, Error>, "Result<Error> is not meaningful");
  static_assert(std::is_object_v<T>, "Result holds values, not references");

 public:
  using value_type = T;

  template <class U = T,
            std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                 !std::is_same_v<std::decay_t<U>, Error> &&
                                 !std::is_same_v<std::decay_t<U>, Result>,
                             int> = 0>
  Result(U&& value) : ok_(true) {  // NOLINT
    ::new (static_cast<void*>(&value_)) T(std::forward<U>(value));
  }
  Result(Error error) noexcept : ok_(false) { ::new (static_cast<void*>(&error_)) Error(std::move(error)); }  // NOLINT

  Result(const Result& other)
    requires std::is_copy_constructible_v<T>
      : ok_(other.ok_) {
    if (ok_) ::new (static_cast<void*>(&value_)) T(other.value_);
    else ::new (static_cast<void*>(&error_)) Error(other.error_);
  }
  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : ok_(other.ok_) {
    if (ok_) ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
    else ::new (static_cast<void*>(&error_)) Error(std::move(other.error_));
  }
  Result& operator=(const Result& other)
    requires std::is_copy_constructible_v<T>
  {
    if (this != &other) *this = Result(other);
    return *this;
  }
  Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                            std::is_nothrow_move_assignable_v<T>) {
    if (this == &other) return *this;
    if (ok_ && other.ok_) {
      value_ = std::move(other.value_);
    } else if (!ok_ && !other.ok_) {
      error_ = std::move(other.error_);
    } else if (ok_) {
      value_.~T();
      ::new (static_cast<void*>(&error_)) Error(std::move(other.error_));
      ok_ = false;
    } else if constexpr (std::is_nothrow_move_constructible_v<T>) {
      error_.~Error();
      ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
      ok_ = true;
    } else {
      // A throwing move of the value leaves this Result with its error.
      Error kept(std::move(error_));
      error_.~Error();
      try {
        ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
      } catch (...) {
        ::new (static_cast<void*>(&error_)) Error(std::move(kept));
        throw;
      }
      ok_ = true;
    }
    return *this;
  }
  ~Result() {
    if (ok_) value_.~T();
    else error_.~Error();
  }

  bool ok() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return checked_value(); }
  const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
  T&& value() && { return std::move(checked_value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  Error& error() & { return checked_error(); }
  const Error& error() const& { return const_cast<Result*>(this)->checked_error(); }
  Error&& error() && { return std::move(checked_error()); }

 private:
  T& checked_value() {
    if (!ok_) [[unlikely]] unchecked_value(error_);
    return value_;
  }
  Error& checked_error() {
    if (ok_) [[unlikely]] unchecked_error();
    return error_;
  }

  union {
    T value_;
    Error error_;
  };
  bool ok_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::make_unique<Error>(std::move(error))) {}  // NOLINT

  bool ok() const noexcept { return error_ == nullptr; }
  explicit operator bool() const noexcept { return ok(); }

  Error& error() & { return checked_error(); }
  const Error& error() const& { return const_cast<Result*>(this)->checked_error(); }
  Error&& error() && { return std::move(checked_error()); }

 private:
  Error& checked_error() {
    if (error_ == nullptr) [[unlikely]] unchecked_error();
    return *error_;
  }

  std::unique_ptr<Error> error_;
};

using Status = Result<void>;

inline Status ok_status() { return Status(); }

}  // namespace korvane

#define KV_CONCAT_INNER(a, b) a##b
#define KV_CONCAT(a, b) KV_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result or Status) from the enclosing function.
#define KV_TRY(expr)                                   \
  do {                                                 \
    auto&& kv_try_result_ = (expr);                    \
    if (!kv_try_result_.ok()) {                        \
      return std::move(kv_try_result_).error();        \
    }                                                  \
  } while (false)

// As KV_TRY, adding `ctx` as the outer message.
#define KV_TRY_CONTEXT(expr, ctx)                               \
  do {                                                          \
    auto&& kv_try_result_ = (expr);                             \
    if (!kv_try_result_.ok()) {                                 \
      return std::move(kv_try_result_).error().context(ctx);    \
    }                                                           \
  } while (false)

#define KV_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)  \
  auto tmp = (expr);                              \
  if (!tmp.ok()) {                                \
    return std::move(tmp).error();                \
  }                                               \
  lhs = std::move(tmp).value()

// `lhs` may be a declaration: KV_ASSIGN_OR_RETURN(auto x, make_x());
#define KV_ASSIGN_OR_RETURN(lhs, expr) \
  KV_ASSIGN_OR_RETURN_IMPL(KV_CONCAT(kv_assign_result_, __LINE__), lhs, expr)

#define KV_ASSIGN_OR_RETURN_CONTEXT_IMPL(tmp, lhs, expr, ctx) \
  auto tmp = (expr);                                          \
  if (!tmp.ok()) {                                            \
    return std::move(tmp).error().context(ctx);               \
  }                                                           \
  lhs = std::move(tmp).value()

#define KV_ASSIGN_OR_RETURN_CONTEXT(lhs, expr, ctx) \
  KV_ASSIGN_OR_RETURN_CONTEXT_IMPL(KV_CONCAT(kv_assign_result_, __LINE__), lhs, expr, ctx)

// Checks an internal invariant; a failure throws ProgrammingError(message).
#define KV_CHECK(cond, message)                  \
  do {                                           \
    if (!(cond)) [[unlikely]] {                  \
      ::korvane::programming_error(message);     \
    }                                            \
  } while (false)
