// The load-time registration of the weighted_budget kernel. Each
// registration below is constructed when the library is loaded, before the
// module initialises, and submits its entry to the process-wide registry of
// its kind; registrations in this file are submitted in the order they are
// defined. This file is linked as an object file of its own (see
// CMakeLists.txt), so its registrations are kept although nothing refers to
// them.
#include "korvane/examples/kernels/build_weighted_budget.hpp"
#include "korvane/traversal/registry/kernel_entry.hpp"
#include "korvane/traversal/registry/registration.hpp"
#include "korvane/traversal/registry/typed_kernel_entry.hpp"

namespace korvane::examples::kernels {
namespace {

using traversal::registry::KernelEntry;
using traversal::registry::Registration;
using traversal::registry::TypedKernelEntry;

// The typed entry first, then the legacy one.
const Registration<TypedKernelEntry> kTypedRegistration({"weighted_budget", &build_weighted_budget::typed});
const Registration<KernelEntry> kLegacyRegistration({"weighted_budget", &build_weighted_budget::legacy});

}  // namespace
}  // namespace korvane::examples::kernels
