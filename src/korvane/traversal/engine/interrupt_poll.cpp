// `InterruptPoll` (see interrupt_poll.hpp): its constructor and the ask at
// the end of a stride, out of line: the walks only count down.
#include "korvane/traversal/engine/interrupt_poll.hpp"

#include <algorithm>

namespace korvane::traversal::engine {

InterruptPoll::InterruptPoll(InterruptCheck* check, uint64_t first_stride) : check_(check) {
  if (check_ == nullptr) return;
  stride_ = std::clamp<uint64_t>(first_stride, 1, INTERRUPT_POLL_MAX_STRIDE);
  left_ = stride_;
  stride_began_ = Clock::now();
}

bool InterruptPoll::ask() {
  const Clock::time_point now = Clock::now();
  const Clock::duration took = now - stride_began_;
  stride_began_ = now;
  if (took < INTERRUPT_POLL_STRIDE_TIME / 2) {
    stride_ = std::min(stride_ * 2, INTERRUPT_POLL_MAX_STRIDE);
  } else if (took > INTERRUPT_POLL_STRIDE_TIME) {
    const double fits = static_cast<double>(stride_) * std::chrono::duration<double>(INTERRUPT_POLL_STRIDE_TIME) /
                        std::chrono::duration<double>(took);
    stride_ = std::max<uint64_t>(1, static_cast<uint64_t>(fits));
  }
  left_ = stride_;
  asked_ = true;
  return check_->stop_requested();
}

}  // namespace korvane::traversal::engine
