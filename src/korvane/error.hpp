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
// Thread safety: plain values; distinct objects may be used from different
// threads, one object from one thread at a time.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace korvane {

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
  // Innermost first, so adding a context is a push_back.
  std::unique_ptr<std::vector<std::string>> messages_;
};

// A broken internal invariant: never caused by user input.
class ProgrammingError : public std::logic_error {
 public:
  explicit ProgrammingError(const std::string& message) : std::logic_error(message) {}
};

[[noreturn]] void programming_error(const std::string& message);

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, Error>, "Result<Error> is not meaningful");

 public:
  using value_type = T;

  template <class U = T,
            std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                 !std::is_same_v<std::decay_t<U>, Error> &&
                                 !std::is_same_v<std::decay_t<U>, Result>,
                             int> = 0>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}     // NOLINT

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return *std::get_if<0>(&state_); }
  const T& value() const& { return *std::get_if<0>(&state_); }
  T&& value() && { return std::move(*std::get_if<0>(&state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  Error& error() & { return *std::get_if<1>(&state_); }
  const Error& error() const& { return *std::get_if<1>(&state_); }
  Error&& error() && { return std::move(*std::get_if<1>(&state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::make_unique<Error>(std::move(error))) {}  // NOLINT

  bool ok() const noexcept { return error_ == nullptr; }
  explicit operator bool() const noexcept { return ok(); }

  Error& error() & { return *error_; }
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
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
