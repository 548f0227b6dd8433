// `TypedKernelEntry`: a typed native kernel compiled into the library, under
// its name, with the function that builds its typed runner from JSON
// parameters; the process-wide registry of such entries; and
// `find_typed_kernel`, the lookup with the same matching rule as the legacy
// one (newest entry of exactly that name first).
//
// Entries are submitted at load time (registration.hpp) and only read after.
//
// Thread safety: see registry.hpp; entries are immutable.
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvane/error.hpp"
#include "korvane/traversal/registry/registry.hpp"
#include "korvane/traversal/registry/run_typed_kernel.hpp"

namespace korvane::traversal::registry {

struct TypedKernelEntry {
  using Build = Result<std::unique_ptr<RunTypedKernel>> (*)(const nlohmann::json& params);

  std::string_view name;  // static text, matched byte for byte
  Build build;

  static Registry<TypedKernelEntry> REGISTRY;

  // Pushes `node` onto the front of REGISTRY.
  static void submit(Registry<TypedKernelEntry>::Node& node) { REGISTRY.submit(node); }
};

// The newest entry of TypedKernelEntry::REGISTRY named `name`, or nullptr.
// The caller builds the runner with the entry's `build`.
const TypedKernelEntry* find_typed_kernel(std::string_view name);

}  // namespace korvane::traversal::registry
