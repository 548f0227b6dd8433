// A read-only handle to a value that is either borrowed (the caller keeps the
// value alive for the handle's whole life) or shared through a reference-
// counted handle (the handle keeps the value alive).
//
// A borrowed handle holds no reference count: it never keeps the value alive
// and never shows as a further holder of a shared value.
//
// Thread safety: a plain value; copies may be used from different threads.
#pragma once

#include <memory>
#include <utility>

namespace korvane {

template <class T>
class SharedOrBorrowed {
 public:
  static SharedOrBorrowed borrowed(const T& value) {
    // The aliasing constructor over an empty owner: a pointer with no count.
    return SharedOrBorrowed(std::shared_ptr<const T>(std::shared_ptr<const T>(), &value));
  }
  static SharedOrBorrowed shared(std::shared_ptr<const T> value) { return SharedOrBorrowed(std::move(value)); }

  const T& get() const { return *pointer_; }
  const T& operator*() const { return *pointer_; }
  const T* operator->() const { return pointer_.get(); }

 private:
  explicit SharedOrBorrowed(std::shared_ptr<const T> pointer) : pointer_(std::move(pointer)) {}
  std::shared_ptr<const T> pointer_;
};

}  // namespace korvane
