// `Transition`: what a kernel answers for one edge. Reject (the edge is not
// followed), Continue with the next state (the path may grow further) or Stop
// with the final state (the path is output and never extended).
//
// A plain value, generic over the kernel's state type.
#pragma once

#include <utility>
#include <variant>

namespace korvane::traversal::kernel {

template <class S>
class Transition {
 public:
  struct Reject {};
  struct Continue {
    S state;
  };
  struct Stop {
    S state;
  };

  Transition(Reject r) : outcome_(r) {}                    // NOLINT
  Transition(Continue c) : outcome_(std::move(c)) {}      // NOLINT
  Transition(Stop s) : outcome_(std::move(s)) {}          // NOLINT

  static Transition reject() { return Transition(Reject{}); }
  static Transition next(S state) { return Transition(Continue{std::move(state)}); }
  static Transition stop(S state) { return Transition(Stop{std::move(state)}); }

  bool is_reject() const { return outcome_.index() == 0; }
  bool is_continue() const { return outcome_.index() == 1; }
  bool is_stop() const { return outcome_.index() == 2; }

  // The carried state of Continue or Stop (must not be called on Reject).
  S& state() & { return is_stop() ? std::get<2>(outcome_).state : std::get<1>(outcome_).state; }
  S&& state() && { return std::move(state()); }
  const S& state() const& {
    return is_stop() ? std::get<2>(outcome_).state : std::get<1>(outcome_).state;
  }

  const std::variant<Reject, Continue, Stop>& outcome() const { return outcome_; }

 private:
  std::variant<Reject, Continue, Stop> outcome_;
};

}  // namespace korvane::traversal::kernel
