// The legacy kernel registry and its lookup.
#include "korvane/traversal/registry/kernel_entry.hpp"

#include <utility>

namespace korvane::traversal::registry {

// Turns a kernel name and JSON parameters into a runner, using either a given registry or the
// process-wide one defined here. The constinit makes compilation fail if the registry ever needs
// dynamic initialisation, which could otherwise run after entries were submitted.
constinit Registry<KernelEntry> KernelEntry::REGISTRY;

Result<std::optional<std::unique_ptr<RunKernel>>> try_build_kernel(const Registry<KernelEntry>& registry,
                                                                   std::string_view name,
                                                                   const nlohmann::json& params) {
  const KernelEntry* entry = registry.find(name);
  // An unknown name is a success holding nothing, so callers can tell it from a failed build.
  if (entry == nullptr) return std::optional<std::unique_ptr<RunKernel>>();
  KV_ASSIGN_OR_RETURN(std::unique_ptr<RunKernel> runner, entry->build(params));
  return std::optional<std::unique_ptr<RunKernel>>(std::move(runner));
}

Result<std::optional<std::unique_ptr<RunKernel>>> try_build_kernel(std::string_view name,
                                                                   const nlohmann::json& params) {
  return try_build_kernel(KernelEntry::REGISTRY, name, params);
}

}  // namespace korvane::traversal::registry
