// Outgoing adjacency, reverse adjacency and degree vectors, and the ID
// lookups of the repository.
#include <sys/mman.h>

#include <numeric>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "graph_fixtures.hpp"
#include "korvane/graph/csr.hpp"
#include "korvane/graph/repo.hpp"
#include "korvane/pool.hpp"
#include "korvane_test.hpp"

namespace korvane {
namespace {

using namespace test_tables;
using graph::GraphId;
using graph::Repo;
using U32s = std::vector<uint32_t>;
using U64s = std::vector<uint64_t>;

TEST(Csr, SlotsInEdgeRowOrderAndLazyMembers) {
  // Edges a->c, b->c, a->b over nodes a, b, c.
  ASSERT_OK_AND_ASSIGN(auto repo,
                       Repo::from_tables(nodes_str({"a", "b", "c"}),
                                         edges_str({{"0", "a", "c"}, {"1", "b", "c"}, {"2", "a", "b"}})));
  // Node i owns slots offsets[i] up to offsets[i + 1]: a has slots 0 and 1, b has slot 2, and c
  // has none, so its two bounds are both 3. There is one more offset than there are nodes.
  EXPECT_EQ(repo.offsets(), (U32s{0, 2, 3, 3}));
  // Slots are grouped by source and keep edge-row order within a source: rows 0 and 2 leave a,
  // then row 1 leaves b.
  EXPECT_EQ(repo.edge_ids(), (U32s{0, 2, 1}));
  EXPECT_EQ(repo.targets(), (U32s{2, 1, 2}));
  EXPECT_EQ(repo.out_degree(0), 2u);
  // The same layout keyed by target: nothing enters a, slot 0 is a->b, and slots 1 and 2 are a->c
  // and b->c.
  EXPECT_EQ(repo.incoming().offsets, (U32s{0, 0, 1, 3}));
  EXPECT_EQ(repo.incoming().sources, (U32s{0, 0, 1}));
  EXPECT_EQ(repo.out_degrees(), (U64s{2, 1, 0}));
  EXPECT_EQ(repo.in_degrees(), (U64s{0, 1, 2}));
  EXPECT_EQ(repo.degrees(), (U64s{2, 2, 2}));
}

TEST(Csr, DegreesFillTheReverseIndexOnFirstUse) {
  for (int which = 0; which < 2; ++which) {
    // A new repo for each pass makes either in_degrees() or degrees() the first call to need the
    // reverse index. On a shared repo the second pass would find it already filled.
    ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(dense_nodes(3), dense_edges({{2, 0}, {1, 0}})));
    EXPECT_EQ(which == 0 ? repo.in_degrees() : repo.degrees(), (which == 0 ? U64s{2, 0, 0} : U64s{2, 1, 1}));
    // Sources come out ascending within a target, not in edge-row order: the rows are 2->0 then
    // 1->0, yet the result is 1, 2.
    EXPECT_EQ(repo.incoming().sources, (U32s{1, 2}));
  }
}

TEST(Csr, ParallelEdgesAndSelfLoops) {
  // Two parallel edges 0->1 around a self-loop on 1, then 1->0.
  ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(dense_nodes(2), dense_edges({{0, 1}, {1, 1}, {0, 1}, {1, 0}})));
  EXPECT_EQ(repo.offsets(), (U32s{0, 2, 4}));
  EXPECT_EQ(repo.edge_ids(), (U32s{0, 2, 1, 3}));
  EXPECT_EQ(repo.targets(), (U32s{1, 1, 1, 0}));
  EXPECT_EQ(repo.incoming().offsets, (U32s{0, 1, 4}));
  // Slot 0 is the edge 1->0. Node 1 then has three entries: 0 twice, since parallel edges are not
  // merged, and 1 for its self-loop.
  EXPECT_EQ(repo.incoming().sources, (U32s{1, 0, 0, 1}));
  EXPECT_EQ(repo.out_degrees(), (U64s{2, 2}));
  EXPECT_EQ(repo.in_degrees(), (U64s{1, 3}));
  // Each total is out plus in: node 0 has 2 + 1 and node 1 has 2 + 3, where the self-loop adds one
  // to both sides.
  EXPECT_EQ(repo.degrees(), (U64s{3, 5}));
}

TEST(Csr, SelfLoopCountsTwiceInTotalDegree) {
  ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(dense_nodes(2), dense_edges({{1, 1}})));
  EXPECT_EQ(repo.offsets(), (U32s{0, 0, 1}));
  EXPECT_EQ(repo.incoming().sources, (U32s{1}));
  EXPECT_EQ(repo.degrees(), (U64s{0, 2}));
}

TEST(Csr, EmptyGraph) {
  ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(dense_nodes(0), dense_edges({})));
  // Even without nodes the offsets keep their closing 0, so their length stays node count + 1.
  EXPECT_EQ(repo.incoming().offsets, U32s{0});
  EXPECT_TRUE(repo.incoming().sources.empty());
  EXPECT_TRUE(repo.out_degrees().empty());
  EXPECT_TRUE(repo.in_degrees().empty());
  EXPECT_TRUE(repo.degrees().empty());
}

// The edge-count check comes before anything is read or allocated, so a
// span of 2^32 pairs over untouched (never backed) memory is enough.
TEST(Csr, TooManyEdges) {
  // One more than the largest uint32_t, so this is the smallest count that must be refused.
  const size_t count = size_t{1} << 32;
  const size_t bytes = count * sizeof(graph::csr::EdgePair);
  // PROT_NONE makes any access fault, so a build that looked at even one pair before checking the
  // count would crash this test.
  void* memory = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) GTEST_SKIP() << "cannot reserve address space";
  const std::span<const graph::csr::EdgePair> pairs(static_cast<const graph::csr::EdgePair*>(memory), count);
  EXPECT_ERROR(graph::csr::build_csr(3, pairs), "too many edges for u32 CSR offsets (4294967296 > 4294967295)");
  munmap(memory, bytes);
}

TEST(Csr, PairOutsideTheGraphIsAProgrammingError) {
  // Valid nodes for a count of 3 are 0 to 2, so target 3 is the first value out of range.
  const std::vector<graph::csr::EdgePair> pairs{{0, 3}};
  // A bad pair throws, unlike the edge-count limit above, which comes back as an error result that
  // a caller can handle.
  EXPECT_THROW((void)graph::csr::build_csr(3, pairs), ProgrammingError);
}

// Oracle: the counting sorts (serial for small inputs, chunked on the pool
// for large ones) against a plain stable sort of the edge rows.
struct SortCase {
  size_t threads;
  uint32_t max_nodes;
  size_t max_edges;
};

class CsrOracle : public ::testing::TestWithParam<SortCase> {};

TEST_P(CsrOracle, MatchesStableSort) {
  const auto& c = GetParam();
  pool::ScopedPool pool(c.threads);
  // The seed depends only on the thread count, so a failing case can be repeated exactly.
  std::mt19937 rng(7 + static_cast<unsigned>(c.threads));
  for (int round = 0; round < 8; ++round) {
    const uint32_t nodes = 1 + rng() % c.max_nodes;
    // Draws from the upper half of the range: a max_edges of 200000 gives 100000 to 199999 edges,
    // which keeps the large cases large in every round.
    const size_t edges = c.max_edges / 2 + rng() % (c.max_edges / 2);
    std::vector<graph::csr::EdgePair> pairs;
    // Skewed sources (many edges on few nodes) and uniform targets.
    for (size_t k = 0; k < edges; ++k) pairs.emplace_back((rng() % nodes) * (rng() % 2), rng() % nodes);
    ASSERT_OK_AND_ASSIGN(auto csr, graph::csr::build_csr(nodes, pairs));
    std::vector<uint32_t> rows(edges);
    std::iota(rows.begin(), rows.end(), 0u);
    // Stability matters: rows with equal sources must stay in ascending row order, because the
    // edge_ids are compared exactly.
    std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) { return pairs[a].first < pairs[b].first; });
    ASSERT_EQ(csr.edge_ids, rows);
    for (size_t slot = 0; slot < edges; ++slot) ASSERT_EQ(csr.targets[slot], pairs[rows[slot]].second);
    // The reverse index is built from the outgoing offsets and targets alone, without the edge
    // rows. Its order within a target therefore follows the outgoing slots, that is, ascending
    // source.
    const auto incoming = graph::repo::build_incoming_csr(nodes, csr.offsets, csr.targets);
    std::vector<uint32_t> by_target(edges);
    std::iota(by_target.begin(), by_target.end(), 0u);
    // Sorting by target and then source gives that same order. Edges equal in both may be
    // parallel, but only their source is compared, so their relative order cannot matter.
    std::stable_sort(by_target.begin(), by_target.end(), [&](uint32_t a, uint32_t b) {
      return std::pair(pairs[a].second, pairs[a].first) < std::pair(pairs[b].second, pairs[b].first);
    });
    for (size_t k = 0; k < edges; ++k) ASSERT_EQ(incoming.sources[k], pairs[by_target[k]].first);
    std::vector<uint64_t> expected_out(nodes), expected_in(nodes);
    for (const auto& [s, d] : pairs) ++expected_out[s], ++expected_in[d];
    EXPECT_EQ(graph::repo::degrees_from_offsets(csr.offsets), expected_out);
    EXPECT_EQ(graph::repo::degrees_from_offsets(incoming.offsets), expected_in);
  }
}

// The thread counts vary at similar sizes because the result must not depend on how the work is
// split. The last case allows as many nodes as edges, so many nodes may have few edges or none.
INSTANTIATE_TEST_SUITE_P(Sizes, CsrOracle,
                         ::testing::Values(SortCase{1, 300, 3000}, SortCase{4, 300, 3000}, SortCase{1, 5000, 200000},
                                           SortCase{3, 5000, 200000}, SortCase{8, 200000, 200000}));

TEST(Csr, LazyMembersFilledOnceUnderConcurrency) {
  ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(dense_nodes(3), dense_edges({{0, 1}, {1, 2}})));
  // One element per thread, sized before the threads start, so each writes its own element without
  // a lock.
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    // Even threads ask for the total degrees and odd ones for the in-degrees. Both need the
    // reverse index, so they race to fill it as well as their own vectors.
    threads.emplace_back([&, t] { seen[t] = (t % 2 == 0) ? static_cast<const void*>(&repo.degrees()) : &repo.in_degrees(); });
  }
  for (auto& thread : threads) thread.join();
  // Threads of the same parity must have received the same address, which means that one vector
  // was kept and handed to all of them.
  for (size_t t = 2; t < seen.size(); ++t) EXPECT_EQ(seen[t], seen[t % 2]);
  EXPECT_EQ(repo.degrees(), (U64s{1, 2, 1}));
}

// ---------------------------------------------------------------------------
// ID lookups.

TEST(Lookups, KindsNeverMatchAcross) {
  // In a dense graph the ID equals the row, so 5 is the last valid ID of six nodes and 6 is the
  // first to miss.
  ASSERT_OK_AND_ASSIGN(auto dense, Repo::from_tables(dense_nodes(6), dense_edges({{0, 5}})));
  EXPECT_EQ(dense.internal_node(GraphId(uint64_t{5})), 5u);
  EXPECT_EQ(dense.internal_node(GraphId(uint64_t{6})), std::nullopt);
  EXPECT_EQ(dense.internal_node(GraphId(std::string_view("5"))), std::nullopt);
  EXPECT_EQ(dense.external_node(5), GraphId(uint64_t{5}));
  EXPECT_EQ(dense.external_node(6), std::nullopt);
  EXPECT_EQ(dense.external_edge(0), GraphId(uint64_t{0}));
  EXPECT_EQ(dense.external_edge(1), std::nullopt);

  ASSERT_OK_AND_ASSIGN(auto str, Repo::from_tables(nodes_str({"5", "x"}), edges_str({{"e", "5", "x"}})));
  // The number 5 misses although a node is named "5": the kind of the ID is compared, not only its
  // text.
  EXPECT_EQ(str.internal_node(GraphId(uint64_t{5})), std::nullopt);
  EXPECT_EQ(str.internal_node(GraphId(std::string_view("5"))), 0u);
  EXPECT_EQ(str.internal_node(GraphId(std::string_view("X"))), std::nullopt);
  EXPECT_EQ(str.external_node(1), GraphId(std::string_view("x")));
  EXPECT_EQ(str.external_node(2), std::nullopt);
  EXPECT_EQ(str.external_edge(0), GraphId(std::string_view("e")));
  EXPECT_EQ(str.external_edge(1), std::nullopt);

  ASSERT_OK_AND_ASSIGN(auto u64, Repo::from_tables(nodes_u64({7, 3}), edges_u64({{40, 7, 3}})));
  EXPECT_EQ(u64.internal_node(GraphId(uint64_t{3})), 1u);
  EXPECT_EQ(u64.internal_node(GraphId(uint64_t{0})), std::nullopt);
  EXPECT_EQ(u64.internal_node(GraphId(std::string_view("3"))), std::nullopt);
  EXPECT_EQ(u64.external_node(0), GraphId(uint64_t{7}));
  EXPECT_EQ(u64.external_edge(0), GraphId(uint64_t{40}));
  EXPECT_EQ(u64.external_node(2), std::nullopt);
}

TEST(Lookups, DisplayForms) {
  EXPECT_EQ(GraphId(uint64_t{18446744073709551615ULL}).display(), "18446744073709551615");
  EXPECT_EQ(GraphId(std::string_view("a")).display(), "\"a\"");
  // The ID is the three characters q, quote and backslash. The display adds outer quotes and puts
  // a backslash before the last two.
  EXPECT_EQ(graph::OwnedGraphId("q\"\\").display(), "\"q\\\"\\\\\"");
}

}  // namespace
}  // namespace korvane
