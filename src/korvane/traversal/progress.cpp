// The progress reporter: interval check, status text and the writes to
// standard error under its lock.
#include "korvane/traversal/progress.hpp"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace korvane::traversal::progress {
namespace {

using namespace std::chrono_literals;

// Writes and flushes under the stream lock; errors are ignored.
void write_stderr(std::string_view text) {
  flockfile(stderr);
  (void)fwrite_unlocked(text.data(), 1, text.size(), stderr);
  (void)fflush_unlocked(stderr);
  funlockfile(stderr);
}

// The eight spinner characters: U+28FE U+28FD U+28FB U+28BF U+287F U+28DF
// U+28EF U+28F7 in UTF-8.
constexpr std::string_view kSpinner[8] = {
    "\xE2\xA3\xBE", "\xE2\xA3\xBD", "\xE2\xA3\xBB", "\xE2\xA2\xBF",
    "\xE2\xA1\xBF", "\xE2\xA3\x9F", "\xE2\xA3\xAF", "\xE2\xA3\xB7",
};

// The test override of `Progress::enabled()`; empty in production.
std::function<Progress::Io()>& io_override() {
  static std::function<Progress::Io()> make;
  return make;
}

}  // namespace

ScopedIo::ScopedIo(std::function<Progress::Io()> make) : previous_(std::move(io_override())) {
  io_override() = std::move(make);
}

ScopedIo::~ScopedIo() { io_override() = std::move(previous_); }

Progress Progress::enabled() {
  if (io_override()) return Progress(io_override()());
  Io io;
  io.terminal = isatty(2) == 1;
  io.now = [] { return Clock::now(); };
  io.write = write_stderr;
  return Progress(std::move(io));
}

Progress Progress::enabled(Io io) { return Progress(std::move(io)); }

Progress::Progress(Io io) {
  State state;
  state.plain = !io.terminal;
  state.interval = io.terminal ? Clock::duration(100ms) : Clock::duration(5s);
  state.start = io.now();
  // One interval in the past, so that the first tick always writes.
  state.last = state.start - state.interval;
  state.io = std::move(io);
  state_ = std::move(state);
}

double Progress::elapsed_seconds(Clock::time_point now) const {
  const auto elapsed = now - state_->start;
  if (elapsed.count() <= 0) return 0.0;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

std::string Progress::status_line(double elapsed_seconds, const SearchStats& stats) {
  char seconds[64];
  std::snprintf(seconds, sizeof(seconds), "%.1f", elapsed_seconds);
  std::string line = seconds;
  line += "s  edges ";
  line += std::to_string(stats.evaluated_edges);
  line += "  accepted ";
  line += std::to_string(stats.accepted_edges);
  line += "  paths ";
  line += std::to_string(stats.stopped_paths);
  return line;
}

std::string_view Progress::spinner(uint64_t ticks) { return kSpinner[ticks & 7]; }

void Progress::tick(const SearchStats& stats) {
  if (!state_.has_value()) return;
  State& state = *state_;
  const Clock::time_point now = state.io.now();
  // A reading earlier than `last` counts as no time.
  const Clock::duration since_last = now > state.last ? now - state.last : Clock::duration::zero();
  if (since_last < state.interval) return;
  state.last = now;
  const std::string status = status_line(elapsed_seconds(now), stats);
  std::string text;
  if (state.plain) {
    text = "korvane search: " + status + "\n";
  } else {
    text = "\r";
    text += spinner(state.ticks);
    text += " ";
    text += status;
  }
  state.io.write(text);
  ++state.ticks;
}

void Progress::finish(const SearchStats& stats) && {
  if (!state_.has_value()) return;
  State& state = *state_;
  const std::string status = status_line(elapsed_seconds(state.io.now()), stats);
  std::string text;
  if (state.plain) {
    text = "korvane search done: " + status + "\n";
  } else {
    // Back to the line start and erase it, then the check mark (U+2713).
    text = "\r\x1b[2K\xE2\x9C\x93 " + status + "\n";
  }
  state.io.write(text);
  state_.reset();  // consumed: a reporter writes at most one final line
}

}  // namespace korvane::traversal::progress
