// `Progress`: the progress reporter of a search, writing to standard error.
//
// While a search runs, `tick` writes at most one status line per interval
// (100 ms on a terminal, 5 s otherwise); `finish` writes one final line.
// On a terminal the tick lines overwrite each other in place ("\r" and a
// spinner character) and the final line erases the last one; otherwise every
// line is written whole:
//   korvane search: 1.2s  edges 100  accepted 40  paths 3
//   korvane search done: 2.0s  edges 150  accepted 60  paths 5
// A disabled reporter (a search without the progress option) writes nothing.
// Write errors are ignored: progress output can never fail a search.
//
// The outside world (terminal test, clock, output sink) is reached through
// `Progress::Io`, which tests replace; production uses isatty(2), the steady
// clock and stderr, each line written and flushed under the stream's lock.
//
// Thread safety: one reporter is used by the thread that drives its cursor;
// the stream lock keeps lines whole when other threads write to stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/traversal/search_stats.hpp"

namespace korvane::traversal::progress {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  struct Io {
    bool terminal = false;                               // standard error is a terminal
    std::function<Clock::time_point()> now;              // the monotonic clock
    std::function<void(std::string_view)> write;         // writes one whole line (or two for the final one)
  };

  // Production: tests isatty(2) and reads the steady clock now (unless a
  // ScopedIo override is active).
  static Progress enabled();
  // With an injected terminal flag, clock and sink.
  static Progress enabled(Io io);
  static Progress disabled() { return Progress(); }
  // `enabled()` when `on`, else `disabled()`.
  static Progress create(bool on) { return on ? enabled() : disabled(); }

  bool is_enabled() const { return state_.has_value(); }

  // Writes a status line when the interval since the last one has passed.
  void tick(const SearchStats& stats);
  // Writes the final line (always, whatever the interval).
  void finish(const SearchStats& stats) &&;

  // The status text: "{:.1}s  edges {}  accepted {}  paths {}".
  static std::string status_line(double elapsed_seconds, const SearchStats& stats);
  // The spinner character (UTF-8) of the n-th tick line on a terminal.
  static std::string_view spinner(uint64_t ticks);

 private:
  struct State {
    Clock::duration interval;
    Clock::time_point start;
    Clock::time_point last;
    uint64_t ticks = 0;
    bool plain = true;
    Io io;
  };

  Progress() = default;
  explicit Progress(Io io);

  double elapsed_seconds(Clock::time_point now) const;

  std::optional<State> state_;
};

// For tests: while alive, reporters created by `Progress::enabled()` (and so
// by every cursor asked for progress) use the Io that `make` returns instead
// of standard error. Not thread-safe: create and destroy it while no search
// runs.
class ScopedIo {
 public:
  explicit ScopedIo(std::function<Progress::Io()> make);
  ~ScopedIo();
  ScopedIo(const ScopedIo&) = delete;
  ScopedIo& operator=(const ScopedIo&) = delete;

 private:
  std::function<Progress::Io()> previous_;
};

}  // namespace korvane::traversal::progress
