/*
 * Keeps an error as a heap-allocated list of messages, root first, and turns misuse of results
 * into exceptions. Each context call appends, so the back is the outermost message and the display
 * forms walk the list in reverse. Moving an Error leaves its list pointer null, so a moved-from
 * error may only be assigned to, destroyed or passed to unchecked_value.
 */
#include "korvane/error.hpp"

namespace korvane {

Error::Error(std::string message)
    : messages_(std::make_unique<std::vector<std::string>>()) {
  messages_->push_back(std::move(message));
}

Error::Error(const Error& other)
    : messages_(std::make_unique<std::vector<std::string>>(*other.messages_)) {}

Error& Error::operator=(const Error& other) {
  if (this != &other) {
    // The copy is complete before the old list is freed, so a failed allocation leaves this error
    // as it was.
    messages_ = std::make_unique<std::vector<std::string>>(*other.messages_);
  }
  return *this;
}

Error& Error::context(std::string outer) & {
  messages_->push_back(std::move(outer));
  return *this;
}

Error&& Error::context(std::string outer) && {
  messages_->push_back(std::move(outer));
  return std::move(*this);
}

const std::string& Error::message() const { return messages_->back(); }

const std::string& Error::root() const { return messages_->front(); }

std::vector<std::string> Error::chain() const {
  return std::vector<std::string>(messages_->rbegin(), messages_->rend());
}

std::string Error::to_string() const {
  std::string text;
  // Root "a" with context "b" gives "b: a".
  for (auto it = messages_->rbegin(); it != messages_->rend(); ++it) {
    if (it != messages_->rbegin()) {
      text += ": ";
    }
    text += *it;
  }
  return text;
}

void programming_error(const std::string& message) { throw ProgrammingError(message); }

void unchecked_value(const Error& error) {
  // A moved-from error has no messages to show.
  programming_error(error.messages_ == nullptr ? std::string("the value of a failed result was read")
                                               : "the value of a failed result was read; its error: " + error.to_string());
}

void unchecked_error() { programming_error("the error of a successful result was read"); }

}  // namespace korvane
