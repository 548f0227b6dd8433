// `Registry`: a load-time list of kernel entries of one kind, searched by
// exact name, newest first.
//
// A singly linked list of nodes, one per submitted entry, whose head starts
// empty. The constructor is constexpr, so a registry with static storage is
// constant-initialised: it exists before any dynamic initialiser runs, and
// static constructors anywhere may submit to it. `submit` links a node in front of
// the head with a compare-and-swap that retries until it succeeds; nodes are
// never removed or reordered. `find` walks from the head and returns the
// first entry whose name equals the given one in length and in every byte (no
// case folding, no trimming): an entry submitted later hides an older one of
// the same name.
//
// Thread safety: `submit` is safe against concurrent submission; `find` takes
// no lock and may run on any thread once submissions are over (they happen at
// load time). A submitted node must outlive the registry's readers.
#pragma once

#include <atomic>
#include <string_view>

namespace korvane::traversal::registry {

template <class Entry>
class Registry {
 public:
  struct Node {
    Entry entry;
    Node* next = nullptr;
  };

  constexpr Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  void submit(Node& node) {
    Node* head = head_.load(std::memory_order_relaxed);
    do {
      node.next = head;
    } while (!head_.compare_exchange_weak(head, &node, std::memory_order_release, std::memory_order_relaxed));
  }

  // The newest entry named `name`, or nullptr.
  const Entry* find(std::string_view name) const {
    for (const Node* node = head_.load(std::memory_order_acquire); node != nullptr; node = node->next) {
      // string_view equality: equal lengths, then equal bytes.
      if (node->entry.name == name) return &node->entry;
    }
    return nullptr;
  }

 private:
  std::atomic<Node*> head_{nullptr};
};

}  // namespace korvane::traversal::registry
