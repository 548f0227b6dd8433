// `Registration`: submits one kernel entry to a registry when it is
// constructed. Defined at namespace scope, its constructor is the entry's
// load-time submission to the process-wide registry of the entry's kind
// (`Entry::submit`); tests give it a registry of their own. Registrations in
// one file are submitted in the order they are defined.
//
// The registration holds the registry's node, so it must outlive every
// reader of that registry (true of any registration with static storage).
#pragma once

#include "korvane/traversal/registry/registry.hpp"

namespace korvane::traversal::registry {

template <class Entry>
class Registration {
 public:
  // Submits `entry` to Entry's process-wide registry.
  explicit Registration(const Entry& entry) : node_{entry} { Entry::submit(node_); }
  // Submits `entry` to `registry`.
  Registration(const Entry& entry, Registry<Entry>& registry) : node_{entry} { registry.submit(node_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  typename Registry<Entry>::Node node_;
};

}  // namespace korvane::traversal::registry
