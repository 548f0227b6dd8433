// The typed kernel registry and its lookup.
#include "korvane/traversal/registry/typed_kernel_entry.hpp"

namespace korvane::traversal::registry {

constinit Registry<TypedKernelEntry> TypedKernelEntry::REGISTRY;

const TypedKernelEntry* find_typed_kernel(std::string_view name) { return TypedKernelEntry::REGISTRY.find(name); }

}  // namespace korvane::traversal::registry
