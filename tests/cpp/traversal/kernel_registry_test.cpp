/*
 * Checks that a kernel name resolves to the right registry entry and that building from it gives a
 * runner, an error or nothing. The tests fill local registries through Registration objects whose
 * build functions append to the shared `builds` list and return a TagRunner, so a test sees both
 * which entry answered and which were tried. `built_tag` folds the three outcomes into one text.
 * `builds` keeps its contents between lookups, so it has to be cleared right before the lookup
 * whose calls are compared.
 */
#include "korvane/traversal/registry/kernel_entry.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/traversal/registry/registration.hpp"
#include "korvane/traversal/registry/typed_kernel_entry.hpp"
#include "korvane_test.hpp"

namespace korvane::traversal::registry {
namespace {

// A runner that only remembers which entry built it.
class TagRunner final : public RunKernel {
 public:
  explicit TagRunner(std::string tag) : tag(std::move(tag)) {}
  Result<SearchResult<NamedState>> run(const graph::Graph&, algo::RunOptions) const override {
    return Error("not run");
  }
  Result<std::unique_ptr<stream::NativeBatchStream>> stream(std::shared_ptr<const graph::Graph>,
                                                            algo::RunOptions) const override {
    return Error("not streamed");
  }
  std::string tag;
};

std::vector<std::string> builds;  // entries whose build was called, in order

// Taking the tag as a template argument makes each entry's builder a plain function without
// captures, which can be registered by address.
template <const char* Tag>
Result<std::unique_ptr<RunKernel>> build_tagged(const nlohmann::json&) {
  builds.emplace_back(Tag);
  return std::unique_ptr<RunKernel>(std::make_unique<TagRunner>(Tag));
}

Result<std::unique_ptr<RunKernel>> build_failing(const nlohmann::json&) {
  builds.emplace_back("failing");
  return Error("k: bad params");
}

// These are named arrays with static storage because a `const char*` template argument may not
// point at a string literal.
constexpr char kOld[] = "old";
constexpr char kNew[] = "new";
constexpr char kOther[] = "other";

// The cast is unchecked: a runner that reaches it must come from `build_tagged`. The three stars
// unwrap the Result, the optional and the unique_ptr, so both earlier checks have to come first.
std::string built_tag(const Result<std::optional<std::unique_ptr<RunKernel>>>& built) {
  if (!built.ok()) return "error: " + built.error().to_string();
  if (!built->has_value()) return "nothing";
  return static_cast<const TagRunner&>(***built).tag;
}

TEST(KernelRegistry, WeightedBudgetIsRegisteredUnderItsExactName) {
  ASSERT_NE(KernelEntry::REGISTRY.find("weighted_budget"), nullptr);
  EXPECT_EQ(KernelEntry::REGISTRY.find("weighted_budget")->name, "weighted_budget");
  // Near misses in case, trailing space and length: a lookup that folded, trimmed or matched
  // prefixes would find one of them.
  for (std::string_view name : {"Weighted_budget", "weighted_budget ", "", "weighted_budge"}) {
    EXPECT_EQ(KernelEntry::REGISTRY.find(name), nullptr) << name;
  }
  // An unknown name is a success holding an empty optional, which lets a caller tell it from a
  // known kernel with bad parameters.
  auto unknown = try_build_kernel("Weighted_budget", nlohmann::json::object());
  ASSERT_OK(unknown);
  EXPECT_FALSE(unknown->has_value());
  // The entry's parameter error comes back unchanged, without context.
  EXPECT_ERROR(try_build_kernel("weighted_budget", nlohmann::json::object()),
               "weighted_budget: missing string param 'weight_col'");
}

TEST(KernelRegistry, NewestEntryOfANameWinsWithoutFallback) {
  const nlohmann::json params = nlohmann::json::object();
  Registry<KernelEntry> registry;
  EXPECT_EQ(built_tag(try_build_kernel(registry, "k", params)), "nothing");

  Registration<KernelEntry> old_k({"k", &build_tagged<kOld>}, registry);
  Registration<KernelEntry> other({"k2", &build_tagged<kOther>}, registry);
  builds.clear();
  EXPECT_EQ(built_tag(try_build_kernel(registry, "k", params)), "old");
  EXPECT_EQ(built_tag(try_build_kernel(registry, "k2", params)), "other");
  EXPECT_EQ(built_tag(try_build_kernel(registry, "K", params)), "nothing");

  Registration<KernelEntry> new_k({"k", &build_tagged<kNew>}, registry);
  EXPECT_EQ(built_tag(try_build_kernel(registry, "k", params)), "new");

  Registration<KernelEntry> failing_k({"k", &build_failing}, registry);
  builds.clear();
  EXPECT_EQ(built_tag(try_build_kernel(registry, "k", params)), "error: k: bad params");
  EXPECT_EQ(builds, std::vector<std::string>{"failing"});  // the older entries are not tried
  EXPECT_EQ(built_tag(try_build_kernel(registry, "k2", params)), "other");
  // The process-wide registry is untouched.
  EXPECT_EQ(KernelEntry::REGISTRY.find("k"), nullptr);
}

// Two texts "t" told apart by address.
constexpr char kOlderT[] = "t";
constexpr char kNewerT[] = "t";

TEST(KernelRegistry, TypedRegistryFindsTheNewestEntryOfAName) {
  Registry<TypedKernelEntry> registry;
  EXPECT_EQ(registry.find("t"), nullptr);
  Registration<TypedKernelEntry> older({kOlderT, nullptr}, registry);
  Registration<TypedKernelEntry> newer({kNewerT, nullptr}, registry);
  ASSERT_NE(registry.find("t"), nullptr);
  // Both names have equal text, so only the address shows which entry was found; EXPECT_EQ
  // compares the pointers here, not the characters.
  EXPECT_EQ(registry.find("t")->name.data(), kNewerT);
  EXPECT_EQ(registry.find("T"), nullptr);
  EXPECT_EQ(registry.find(std::string_view("t\0", 2)), nullptr);  // a strcmp would match
  EXPECT_EQ(find_typed_kernel("t"), nullptr);
}

}  // namespace
}  // namespace korvane::traversal::registry
