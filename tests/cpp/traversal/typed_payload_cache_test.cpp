// The typed payload cache: keys, decoding once per key, the type check of
// its entries, failed decodes and emptying.
#include "korvane/traversal/typed/typed_payload_cache.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arrow_tables.hpp"
#include "korvane/examples/kernels/weighted_budget_typed.hpp"
#include "korvane_test.hpp"

namespace korvane::traversal::typed {
namespace {

using examples::kernels::BudgetEdge;
using examples::kernels::BudgetState;
using examples::kernels::WeightedBudgetTyped;
using graph::repo::OwnedGraphId;
using namespace korvane::test_tables;

// An edge record that counts its decodes.
struct CountedEdge {
  // Static, so the count is shared by the whole process and carries over between tests; a test
  // that checks it has to reset it first.
  static inline std::atomic<int> decodes{0};
  uint64_t weight = 0;
  static Result<CountedEdge> decode(const ArrowRow& row) {
    // Counted before the row is read, so a row whose decode fails still counts.
    ++decodes;
    KV_ASSIGN_OR_RETURN(BudgetEdge edge, BudgetEdge::decode(row));
    return CountedEdge{edge.weight};
  }
};

// A typed kernel over CountedEdge records reading `column` as "weight".
struct CountingKernel {
  using NodeRecord = EmptyPayload;
  using EdgeRecord = CountedEdge;
  using State = BudgetState;
  std::string column;
  Result<Transition<BudgetState>> transition(const TypedEdgeCtx<EmptyPayload, CountedEdge, BudgetState>&) const {
    // The tests here only build keys and decode payloads; no search runs, so this result is never
    // used.
    return Transition<BudgetState>::reject();
  }
  // The column name is the only part of the cache key that varies between two of these kernels:
  // "w" and "v" get separate entries though both fill the same record type.
  std::vector<PayloadField> edge_fields() const { return {PayloadField::aliased(column, "weight")}; }
};

// The graph has 3 nodes and 2 edges, so each edge column needs exactly two values, and one full
// decode adds 2 to CountedEdge::decodes.
std::shared_ptr<graph::Graph> weighted_graph(std::vector<Column> edge_columns) {
  auto built = graph::Graph::from_tables(dense_nodes(3), dense_edges({{0, 1}, {1, 2}}, std::move(edge_columns)));
  EXPECT_TRUE(built.ok()) << built.error().to_string();
  return std::make_shared<graph::Graph>(std::move(built).value());
}

std::vector<uint64_t> weights(const SharedPayloads<EmptyPayload, CountedEdge>& payloads) {
  std::vector<uint64_t> out;
  for (const CountedEdge& edge : *payloads->edges) out.push_back(edge.weight);
  return out;
}

TEST(TypedPayloadCache, KeysCoverRecordTypesAndFields) {
  const auto key = [](std::vector<PayloadField> fields) {
    return TypedCacheKey{typeid(EmptyPayload), typeid(BudgetEdge), {}, std::move(fields)};
  };
  const TypedCacheKey w = key({PayloadField::aliased("w", "weight")});
  EXPECT_EQ(w, key({PayloadField::aliased("w", "weight")}));
  // Equal keys must hash alike, or a hash lookup would miss an existing entry.
  EXPECT_EQ(absl::HashOf(w), absl::HashOf(key({PayloadField::aliased("w", "weight")})));
  EXPECT_NE(w, key({PayloadField::aliased("v", "weight")}));
  EXPECT_NE(w, key({PayloadField::aliased("w", "w")}));
  EXPECT_NE(w, key({}));
  // The field list is compared as a sequence, not a set: repeating a field gives a different key.
  EXPECT_NE(w, key({PayloadField::aliased("w", "weight"), PayloadField::aliased("w", "weight")}));
  // Same fields but another edge record type: the types have to separate the entries, because each
  // entry holds records of one type.
  EXPECT_NE(w, (TypedCacheKey{typeid(EmptyPayload), typeid(CountedEdge), {}, w.edge_fields}));

  const WeightedBudgetTyped kernel{"w", OwnedGraphId(uint64_t{1}), 5};
  EXPECT_EQ(cache_key(kernel), w);

  const TypedPayloadCache cache;
  ASSERT_OK_AND_ASSIGN(auto first, payload_slot(cache, kernel));
  ASSERT_OK_AND_ASSIGN(auto same, payload_slot(cache, WeightedBudgetTyped{"w", OwnedGraphId("x"), 9}));
  ASSERT_OK_AND_ASSIGN(auto other, payload_slot(cache, WeightedBudgetTyped{"v", OwnedGraphId(uint64_t{1}), 5}));
  EXPECT_EQ(first, same);  // target and budget are not part of the key
  EXPECT_NE(first, other);
  // Three requests leave two entries: "w" adds one, the second "w" finds it, and "v" adds another.
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(first->get(), nullptr);  // nothing decoded yet
}

TEST(TypedPayloadCache, DecodesOncePerKeyAndGraph) {
  const auto graph = weighted_graph({column("w", u64_array({4, null})), column("v", u64_array({1, 2}))});
  TypedPayloadCache cache;
  CountedEdge::decodes = 0;
  ASSERT_OK_AND_ASSIGN(auto slot, payload_slot(cache, CountingKernel{"w"}));
  ASSERT_OK_AND_ASSIGN(auto decoded, cached_payloads(*slot, *graph, CountingKernel{"w"}));
  // The null in row 1 of "w" decodes to weight 0 and is not an error.
  EXPECT_EQ(weights(decoded), (std::vector<uint64_t>{4, 0}));
  EXPECT_EQ(decoded->nodes->size(), 3u);
  ASSERT_OK_AND_ASSIGN(auto again_slot, payload_slot(cache, CountingKernel{"w"}));
  ASSERT_OK_AND_ASSIGN(auto again, cached_payloads(*again_slot, *graph, CountingKernel{"w"}));
  EXPECT_EQ(again, decoded);  // shared, not decoded again
  // Still 2, one per edge: the second request ran no decode at all, which comparing the results
  // alone would not prove.
  EXPECT_EQ(CountedEdge::decodes, 2);

  ASSERT_OK_AND_ASSIGN(auto v_slot, payload_slot(cache, CountingKernel{"v"}));
  ASSERT_OK_AND_ASSIGN(auto v, cached_payloads(*v_slot, *graph, CountingKernel{"v"}));
  EXPECT_EQ(weights(v), (std::vector<uint64_t>{1, 2}));
  // The new key decodes both edges again, 2 + 2 = 4, even though the graph is the same.
  EXPECT_EQ(CountedEdge::decodes, 4);

  // Emptying drops the entries; handed-out slots and records stay valid.
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(slot->get(), decoded);
  ASSERT_OK_AND_ASSIGN(auto fresh, payload_slot(cache, CountingKernel{"w"}));
  // The old slot is still held here, so the new one cannot merely reuse its address.
  EXPECT_NE(fresh, slot);
  ASSERT_OK(cached_payloads(*fresh, *graph, CountingKernel{"w"}));
  EXPECT_EQ(CountedEdge::decodes, 6);
}

TEST(TypedPayloadCache, FailedDecodesStoreNothing) {
  const TypedPayloadCache cache;
  // The slot depends on the kernel alone, not on a graph, so this one slot can be tried against
  // three graphs in turn. The failures come first, while it is still empty.
  ASSERT_OK_AND_ASSIGN(auto slot, payload_slot(cache, CountingKernel{"w"}));
  const auto without = weighted_graph({column("v", u64_array({1, 2}))});
  EXPECT_ERROR(cached_payloads(*slot, *without, CountingKernel{"w"}),
               "missing payload column \"w\": Field named 'w' not found or not unique in the schema.");
  // The first row is valid and only the second fails, so this also covers a decode that breaks off
  // partway: the weight 1 already read must not be stored.
  const auto negative = weighted_graph({column("w", i64_array({1, -2}))});
  EXPECT_ERROR(cached_payloads(*slot, *negative, CountingKernel{"w"}), "cannot read negative value -2 as u64");
  EXPECT_EQ(slot->get(), nullptr);
  const auto fixed = weighted_graph({column("w", u64_array({1, 2}))});
  // An earlier failure is not remembered: the still empty slot decodes afresh and succeeds.
  ASSERT_OK_AND_ASSIGN(auto decoded, cached_payloads(*slot, *fixed, CountingKernel{"w"}));
  EXPECT_EQ(weights(decoded), (std::vector<uint64_t>{1, 2}));
}

TEST(TypedPayloadCache, EntriesOfAnotherTypeAreRefused) {
  const TypedPayloadCache cache;
  using Counted = PayloadSlot<EmptyPayload, CountedEdge>;
  using Budget = PayloadSlot<EmptyPayload, BudgetEdge>;
  // The key names CountedEdge as its edge record. Calling entry directly lets the test ask for a
  // different slot type under that same key.
  const TypedCacheKey key = cache_key(CountingKernel{"w"});
  ASSERT_OK(cache.entry<Counted>(key));
  EXPECT_ERROR(cache.entry<Budget>(key), "typed payload cache stored an unexpected payload type");
  // The refusal leaves the stored entry in place, still usable under its own type.
  ASSERT_OK(cache.entry<Counted>(key));
}

}  // namespace
}  // namespace korvane::traversal::typed
