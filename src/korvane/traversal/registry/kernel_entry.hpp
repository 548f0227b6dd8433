// `KernelEntry`: a legacy native kernel compiled into the library, under its
// name, with the function that builds its runner from JSON parameters; the
// process-wide registry of such entries; and `try_build_kernel`, the lookup
// that builds the runner of a name.
//
// Entries are submitted at load time (registration.hpp) and only read after.
// A build error (a parameter error whose message starts with the kernel's
// name) is passed on unchanged.
//
// Thread safety: see registry.hpp; entries and runners are immutable.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvane/error.hpp"
#include "korvane/traversal/registry/registry.hpp"
#include "korvane/traversal/registry/run_kernel.hpp"

namespace korvane::traversal::registry {

struct KernelEntry {
  using Build = Result<std::unique_ptr<RunKernel>> (*)(const nlohmann::json& params);

  std::string_view name;  // static text, matched byte for byte
  Build build;

  static Registry<KernelEntry> REGISTRY;

  // Pushes `node` onto the front of REGISTRY.
  static void submit(Registry<KernelEntry>::Node& node) { REGISTRY.submit(node); }
};

// The runner built by the newest entry of `registry` named `name`: its build
// error unchanged, or nothing when no entry has that name. Older entries of
// the same name are never consulted, also when the newest fails to build.
Result<std::optional<std::unique_ptr<RunKernel>>> try_build_kernel(const Registry<KernelEntry>& registry,
                                                                   std::string_view name,
                                                                   const nlohmann::json& params);

// The same over KernelEntry::REGISTRY.
Result<std::optional<std::unique_ptr<RunKernel>>> try_build_kernel(std::string_view name,
                                                                   const nlohmann::json& params);

}  // namespace korvane::traversal::registry

namespace korvane {
// The legacy lookup under the name the module's documentation gives it.
using traversal::registry::try_build_kernel;
}  // namespace korvane
