// Search engine benchmark (run by hand, not part of the tests).
//
// Generates a graph (default 1M nodes, 10M edges, edge rows grouped by
// source, uniform random targets, dense IDs; --shuffled 1 scatters the rows) with payload columns edge.kind (Int64 0..3), edge.weight (Int64
// 1..100) and node.score (Int64 0..999), and runs one typical kernel:
//   visit       edge.kind != 0           (an edge column against a literal)
//   next_state  cost = cost + edge.weight (an edge column added to the state)
//   stop        dest.score >= 990         (a node column test)
// from many start nodes with a depth limit, in these forms:
//   hand-dfs / hand-bfs   the same search as a hand-coded C++ loop over the
//                         CSR arrays with the predicate compiled in
//   hand-par-dfs          the hand-coded loop, start nodes dealt to T threads
//                         (the machine's own scaling for this search)
//   engine raw            a native kernel reading the Arrow buffers directly
//   engine reader         a native kernel reading through the engine's
//                         PayloadCache / ColumnReader (Value per cell)
//   engine statevec       the raw kernel with the expression kernel's state
//                         type (a StateVec with one slot): what the search
//                         costs with such states before any expression work
//   expr                  the expression kernel compiled from the Polars
//                         expression JSON of the kernel above and searched
//                         with `algo::search` (binding included)
// each depth-first and breadth-first, serial and parallel (parallel DFS over
// the start nodes, level-parallel BFS). Reported: evaluated edges per second,
// engine/hand-loop speed ratios (serial) and parallel speed-ups; the
// expression kernel's serial speed is expected to be at least a third of the
// hand-coded loop's.
//
// Two further searches each run once with an expression kernel and once with
// the same kernel written natively in C++ (reported as native time / expr
// time):
//   path list   the visited node IDs kept in a list state:
//                 visit       edge.kind != 0 & ~state.path.list.contains(dest.id)
//                 next_state  path = state.path.list.concat(dest.id)
//                 stop        dest.score >= 990
//   name prefix a string payload column filtered with str.starts_with:
//                 visit       dest.name.str.starts_with("go")  (node.name: "go-<n>"
//                             for three nodes in four, "no-<n>" otherwise)
//                 next_state  cost = cost + edge.weight
//                 stop        dest.score >= 990
//
// Every engine search is given an interrupt check that never stops it, like
// the searches started from Python.
//
// Build: `make bench` (or cmake -DKORVANE_BUILD_BENCH=ON, target engine_bench)
// Run:   build/bench/bench/engine_bench [--nodes N] [--edges M] [--starts S] [--depth D]
//                             [--threads T] [--repeat R] [--only NAME-PART]
//                             [--shuffled 0|1]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <arrow/api.h>

#include "bench_support.hpp"
#include "korvane/dsl/kernel.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/pool.hpp"
#include "korvane/traversal/graph_search.hpp"

namespace {

using korvane::Result;
using korvane::bench::build_array;
using korvane::bench::HandStep;
using korvane::bench::Outcome;
using korvane::bench::outcome_of;
using korvane::graph::Graph;
using korvane::graph::OwnedGraphId;
using korvane::traversal::GraphPath;
using korvane::traversal::SearchResult;
using korvane::traversal::algo::RunOptions;
using korvane::traversal::algo::Strategy;
using korvane::traversal::kernel::EdgeCtx;
using korvane::traversal::kernel::PayloadCache;
using korvane::traversal::kernel::Transition;

constexpr int64_t kStopScore = 990;

struct Options {
  uint64_t nodes = 1'000'000;
  uint64_t edges = 10'000'000;
  uint64_t starts = 2000;
  uint64_t depth = 4;
  size_t threads = 0;  // 0 = the pool's default
  int repeat = 3;
  std::string only;      // run only the forms whose name contains this text
  bool shuffled = false;  // edge rows in random source order (payload reads scattered)
};

Options parse(int argc, char** argv) {
  Options options;
  korvane::bench::read_flags(argc, argv,
                             {{"--nodes", &options.nodes},
                              {"--edges", &options.edges},
                              {"--starts", &options.starts},
                              {"--depth", &options.depth},
                              {"--threads", &options.threads},
                              {"--repeat", &options.repeat},
                              {"--only", &options.only},
                              {"--shuffled", &options.shuffled}});
  return options;
}

Graph make_graph(const Options& options) {
  std::mt19937_64 random(42);
  std::vector<uint64_t> node_ids(options.nodes);
  std::vector<int64_t> score(options.nodes);
  for (uint64_t n = 0; n < options.nodes; ++n) {
    node_ids[n] = n;
    score[n] = static_cast<int64_t>(random() % 1000);
  }
  std::vector<uint64_t> edge_ids(options.edges), src(options.edges), dest(options.edges);
  std::vector<int64_t> kind(options.edges), weight(options.edges);
  for (uint64_t e = 0; e < options.edges; ++e) {
    edge_ids[e] = e;
    // Edge rows grouped by source, as edge lists usually are; targets uniform.
    src[e] = options.shuffled ? random() % options.nodes : e * options.nodes / options.edges;
    dest[e] = random() % options.nodes;
    kind[e] = static_cast<int64_t>(random() % 4);
    weight[e] = static_cast<int64_t>(1 + random() % 100);
  }
  // Names from their own generator, so that the other columns do not depend
  // on them.
  std::mt19937_64 name_random(7);
  std::vector<std::string> name(options.nodes);
  for (uint64_t n = 0; n < options.nodes; ++n) name[n] = (name_random() % 4 != 0 ? "go-" : "no-") + std::to_string(n);
  auto nodes = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", arrow::uint64()), arrow::field("score", arrow::int64()),
                     arrow::field("name", arrow::utf8())}),
      static_cast<int64_t>(options.nodes),
      {build_array<arrow::UInt64Builder>(node_ids), build_array<arrow::Int64Builder>(score),
       build_array<arrow::StringBuilder>(name)});
  auto edges = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", arrow::uint64()), arrow::field("src", arrow::uint64()),
                     arrow::field("dest", arrow::uint64()), arrow::field("kind", arrow::int64()),
                     arrow::field("weight", arrow::int64())}),
      static_cast<int64_t>(options.edges),
      {build_array<arrow::UInt64Builder>(edge_ids), build_array<arrow::UInt64Builder>(src),
       build_array<arrow::UInt64Builder>(dest), build_array<arrow::Int64Builder>(kind),
       build_array<arrow::Int64Builder>(weight)});
  return korvane::bench::graph_or_exit(nodes, edges);
}

// The payload columns as raw buffers.
struct Columns {
  const int64_t* kind;
  const int64_t* weight;
  const int64_t* score;
  const arrow::StringArray* name;

  static Columns of(const Graph& graph) {
    auto column = [](const std::shared_ptr<arrow::RecordBatch>& batch, const char* name) {
      return std::static_pointer_cast<arrow::Int64Array>(batch->GetColumnByName(name))->raw_values();
    };
    return Columns{column(graph.repo.edge_payloads(), "kind"), column(graph.repo.edge_payloads(), "weight"),
                   column(graph.repo.node_payloads(), "score"),
                   static_cast<const arrow::StringArray*>(graph.repo.node_payloads()->GetColumnByName("name").get())};
  }
};

// The kernel reading the Arrow buffers directly.
struct RawKernel {
  using State = uint64_t;
  Columns columns;

  Result<Transition<uint64_t>> transition(const EdgeCtx<uint64_t>& ctx) const {
    if (columns.kind[ctx.edge] == 0) return Transition<uint64_t>::reject();
    const uint64_t cost = ctx.state + static_cast<uint64_t>(columns.weight[ctx.edge]);
    if (columns.score[ctx.to] >= kStopScore) return Transition<uint64_t>::stop(cost);
    return Transition<uint64_t>::next(cost);
  }
};

// The raw kernel over the expression kernel's state type: the cost in slot 0.
struct StateVecKernel {
  using State = korvane::dsl::StateVec;
  Columns columns;

  State initial_state() const { return State{korvane::dsl::StateValue(korvane::dsl::Value::u64(0))}; }

  Result<Transition<State>> transition(const EdgeCtx<State>& ctx) const {
    if (columns.kind[ctx.edge] == 0) return Transition<State>::reject();
    State next = ctx.state;
    const uint64_t cost = next[0].value().u64_value() + static_cast<uint64_t>(columns.weight[ctx.edge]);
    next.set(0, korvane::dsl::StateValue(korvane::dsl::Value::u64(cost)));
    if (columns.score[ctx.to] >= kStopScore) return Transition<State>::stop(std::move(next));
    return Transition<State>::next(std::move(next));
  }
};

// The kernel reading through the worker's PayloadCache (one reader lookup and
// one Value per cell), as a kernel that names its columns would.
struct ReaderKernel {
  using State = uint64_t;

  Result<Transition<uint64_t>> transition(const EdgeCtx<uint64_t>& ctx) const {
    const auto& repo = ctx.graph.repo;
    KV_ASSIGN_OR_RETURN(auto kind_reader,
                        ctx.payloads.stored_reader(PayloadCache::Side::Edge, *repo.edge_payloads(), "kind"));
    KV_ASSIGN_OR_RETURN(auto kind, kind_reader->value(ctx.edge));
    if (kind.i64_value() == 0) return Transition<uint64_t>::reject();
    KV_ASSIGN_OR_RETURN(auto weight, ctx.edge_u64("weight"));
    const uint64_t cost = ctx.state + weight.value_or(0);
    KV_ASSIGN_OR_RETURN(auto score_reader,
                        ctx.payloads.stored_reader(PayloadCache::Side::Node, *repo.node_payloads(), "score"));
    KV_ASSIGN_OR_RETURN(auto score, score_reader->value(ctx.to));
    if (score.i64_value() >= kStopScore) return Transition<uint64_t>::stop(cost);
    return Transition<uint64_t>::next(cost);
  }
};

// The path-list search written natively: the visited node IDs in a shared,
// immutable vector, copied and extended for every accepted edge as the
// expression kernel's list state is.
struct PathListKernel {
  using State = std::shared_ptr<const std::vector<uint64_t>>;
  Columns columns;

  State initial_state() const { return std::make_shared<const std::vector<uint64_t>>(); }

  Result<Transition<State>> transition(const EdgeCtx<State>& ctx) const {
    if (columns.kind[ctx.edge] == 0) return Transition<State>::reject();
    const uint64_t dest_id = ctx.graph.repo.external_node(ctx.to)->as_u64();
    const std::vector<uint64_t>& path = *ctx.state;
    if (std::find(path.begin(), path.end(), dest_id) != path.end()) return Transition<State>::reject();
    auto next = std::make_shared<std::vector<uint64_t>>();
    next->reserve(path.size() + 1);
    next->assign(path.begin(), path.end());
    next->push_back(dest_id);
    if (columns.score[ctx.to] >= kStopScore) return Transition<State>::stop(std::move(next));
    return Transition<State>::next(std::move(next));
  }
};

// The name-prefix search written natively: the prefix test on the string
// column's buffers.
struct PrefixKernel {
  using State = uint64_t;
  Columns columns;

  Result<Transition<uint64_t>> transition(const EdgeCtx<uint64_t>& ctx) const {
    if (!columns.name->GetView(ctx.to).starts_with("go")) return Transition<uint64_t>::reject();
    const uint64_t cost = ctx.state + static_cast<uint64_t>(columns.weight[ctx.edge]);
    if (columns.score[ctx.to] >= kStopScore) return Transition<uint64_t>::stop(cost);
    return Transition<uint64_t>::next(cost);
  }
};

// The kernel in C++ for the hand-coded loops.
struct HandKernel {
  Columns columns;
  HandStep operator()(uint64_t cost, uint32_t edge, uint32_t to) const {
    if (columns.kind[edge] == 0) return HandStep{HandStep::Reject, cost};
    const uint64_t next = cost + static_cast<uint64_t>(columns.weight[edge]);
    return HandStep{columns.score[to] >= kStopScore ? HandStep::Stop : HandStep::Continue, next};
  }
};

template <class K>
Outcome engine_run(const Graph& graph, const K& kernel, RunOptions options) {
  return outcome_of(korvane::traversal::algo::search_paths_with(graph, kernel, std::move(options)),
                    [](const uint64_t& cost) { return cost; });
}

Outcome path_list_run(const Graph& graph, const PathListKernel& kernel, RunOptions options) {
  return outcome_of(korvane::traversal::algo::search_paths_with(graph, kernel, std::move(options)),
                    [](const PathListKernel::State& path) { return static_cast<uint64_t>(path->size()); });
}

Outcome statevec_run(const Graph& graph, const StateVecKernel& kernel, RunOptions options) {
  return outcome_of(korvane::traversal::algo::search_paths_with(graph, kernel, std::move(options)),
                    [](const korvane::dsl::StateVec& state) { return state[0].value().u64_value(); });
}

// The kernel as Polars expressions, in the JSON that the pinned Polars
// release writes for pl.col("edge.kind") != 0, pl.col("state.cost") +
// pl.col("edge.weight") and pl.col("dest.score") >= 990.
constexpr const char* kVisitJson =
    R"({"BinaryExpr":{"left":{"Column":"edge.kind"},"op":"NotEq","right":{"Literal":{"Dyn":{"Int":0}}}}})";
constexpr const char* kCostJson =
    R"({"BinaryExpr":{"left":{"Column":"state.cost"},"op":"Plus","right":{"Column":"edge.weight"}}})";
constexpr const char* kStopJson =
    R"({"BinaryExpr":{"left":{"Column":"dest.score"},"op":"GtEq","right":{"Literal":{"Dyn":{"Int":990}}}}})";

// The path-list and name-prefix kernels, in the JSON that the pinned Polars
// release writes for them.
constexpr const char* kPathVisitJson =
    R"({"BinaryExpr":{"left":{"BinaryExpr":{"left":{"Column":"edge.kind"},"op":"NotEq","right":{"Literal":{"Dyn":{"Int":0}}}}},)"
    R"("op":"And","right":{"Function":{"input":[{"Function":{"input":[{"Column":"state.path"},{"Column":"dest.id"}],)"
    R"("function":{"ListExpr":{"Contains":{"nulls_equal":true}}}}}],"function":{"Boolean":"Not"}}}}})";
constexpr const char* kPathJson =
    R"({"Function":{"input":[{"Column":"state.path"},{"Column":"dest.id"}],"function":{"ListExpr":"Concat"}}})";
constexpr const char* kPrefixVisitJson =
    R"({"Function":{"input":[{"Column":"dest.name"},{"Literal":{"Scalar":{"String":"go"}}}],)"
    R"("function":{"StringExpr":"StartsWith"}}})";

korvane::dsl::DslKernel compile(const char* visit, const char* name, const char* next, korvane::dsl::Value initial) {
  auto kernel = korvane::dsl::DslKernel::from_polars_json(visit, {{name, next}}, kStopJson, {{name, std::move(initial)}});
  if (!kernel.ok()) {
    std::fprintf(stderr, "kernel: %s\n", kernel.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(kernel).value();
}

korvane::dsl::DslKernel expression_kernel() { return compile(kVisitJson, "cost", kCostJson, korvane::dsl::Value::i64(0)); }

// The expression-kernel search of `Graph::search` (binding included); the
// final states are named fields, the cost (or the path list, by its length)
// the only one.
Outcome expression_run(const Graph& graph, const korvane::dsl::DslKernel& kernel, RunOptions options) {
  return outcome_of(korvane::bench::expression_search(graph, kernel, std::move(options)),
                    [](const korvane::traversal::NamedState& state) {
                      const korvane::dsl::Value& value = state.at(0).second;
                      return value.is_list() ? static_cast<uint64_t>(value.list_items().size()) : value.u64_value();
                    });
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::unique_ptr<korvane::pool::ScopedPool> scoped;
  if (options.threads > 0) scoped = std::make_unique<korvane::pool::ScopedPool>(options.threads);
  const size_t threads = korvane::pool::thread_count();

  const auto build_start = std::chrono::steady_clock::now();
  const Graph graph = make_graph(options);
  const std::chrono::duration<double> built = std::chrono::steady_clock::now() - build_start;
  std::printf("graph: %llu nodes, %llu edges, built in %.2f s; %llu starts, max_depth %llu, %zu pool threads\n",
              static_cast<unsigned long long>(options.nodes), static_cast<unsigned long long>(options.edges),
              built.count(), static_cast<unsigned long long>(options.starts),
              static_cast<unsigned long long>(options.depth), threads);

  std::vector<uint32_t> starts;
  std::vector<OwnedGraphId> start_ids;
  for (uint64_t s = 0; s < options.starts; ++s) {
    const uint32_t node = static_cast<uint32_t>((s * 7919) % options.nodes);
    starts.push_back(node);
    start_ids.emplace_back(uint64_t{node});
  }
  const Columns columns = Columns::of(graph);
  const RawKernel raw{columns};
  const ReaderKernel reader{};
  auto run_options = [&](Strategy strategy, bool parallel) {
    RunOptions run;
    run.max_depth = options.depth;
    run.start_nodes = start_ids;
    run.max_visits_per_node = 1;
    run.strategy = strategy;
    run.parallel = parallel;
    run.interrupt = korvane::bench::never_interrupt();
    return run;
  };

  struct Row {
    std::string name;
    double seconds;
    Outcome outcome;
  };
  std::vector<Row> rows;
  auto measure = [&](const std::string& name, const std::function<Outcome()>& run) {
    if (name.find(options.only) == std::string::npos) return 1.0;
    Outcome outcome;
    const double seconds = korvane::bench::timed_row(name, 22, run, options.repeat, outcome);
    rows.push_back(Row{name, seconds, outcome});
    return seconds;
  };

  const double hand_dfs = measure("hand-dfs", [&] {
    korvane::bench::HandDfs search(graph, HandKernel{columns}, options.depth);
    return search.run(starts);
  });
  const double hand_bfs_time = measure("hand-bfs", [&] {
    return korvane::bench::hand_bfs(graph, HandKernel{columns}, options.depth, starts);
  });
  // The machine's own parallel scaling for this search: the hand-coded loop
  // over the start nodes dealt round-robin to one thread each.
  const double hand_pdfs = measure("hand-par-dfs", [&] {
    return korvane::bench::hand_dfs_parallel(graph, HandKernel{columns}, options.depth, starts, threads);
  });
  const double raw_dfs = measure("engine raw dfs", [&] { return engine_run(graph, raw, run_options(Strategy::Dfs, false)); });
  const double raw_bfs = measure("engine raw bfs", [&] { return engine_run(graph, raw, run_options(Strategy::Bfs, false)); });
  const double raw_pdfs = measure("engine raw par-dfs", [&] { return engine_run(graph, raw, run_options(Strategy::Dfs, true)); });
  const double raw_pbfs = measure("engine raw par-bfs", [&] { return engine_run(graph, raw, run_options(Strategy::Bfs, true)); });
  const double reader_dfs = measure("engine reader dfs", [&] { return engine_run(graph, reader, run_options(Strategy::Dfs, false)); });
  const double reader_pdfs = measure("engine reader par-dfs", [&] { return engine_run(graph, reader, run_options(Strategy::Dfs, true)); });
  const StateVecKernel statevec{columns};
  const double statevec_dfs = measure("engine statevec dfs", [&] { return statevec_run(graph, statevec, run_options(Strategy::Dfs, false)); });
  const double statevec_bfs = measure("engine statevec bfs", [&] { return statevec_run(graph, statevec, run_options(Strategy::Bfs, false)); });
  const korvane::dsl::DslKernel expression = expression_kernel();
  const double expr_dfs = measure("expr dfs", [&] { return expression_run(graph, expression, run_options(Strategy::Dfs, false)); });
  const double expr_bfs = measure("expr bfs", [&] { return expression_run(graph, expression, run_options(Strategy::Bfs, false)); });
  const double expr_pdfs = measure("expr par-dfs", [&] { return expression_run(graph, expression, run_options(Strategy::Dfs, true)); });
  const double expr_pbfs = measure("expr par-bfs", [&] { return expression_run(graph, expression, run_options(Strategy::Bfs, true)); });

  const size_t main_rows = rows.size();
  // The searches beside a native kernel: expression time / native time.
  auto same = [&](size_t first) {
    if (rows.size() < first + 2) return true;  // filtered out by --only
    return rows[first].outcome.paths == rows[first + 1].outcome.paths &&
           rows[first].outcome.checksum == rows[first + 1].outcome.checksum;
  };
  const PathListKernel path_list{columns};
  const korvane::dsl::DslKernel path_expression =
      compile(kPathVisitJson, "path", kPathJson, korvane::dsl::Value::list({}));
  const double list_native = measure("path list native dfs", [&] { return path_list_run(graph, path_list, run_options(Strategy::Dfs, false)); });
  const double list_expr = measure("path list expr dfs", [&] { return expression_run(graph, path_expression, run_options(Strategy::Dfs, false)); });
  const bool list_same = same(main_rows);
  const size_t prefix_rows = rows.size();
  const PrefixKernel prefix{columns};
  const korvane::dsl::DslKernel prefix_expression = compile(kPrefixVisitJson, "cost", kCostJson, korvane::dsl::Value::i64(0));
  const double prefix_native = measure("name prefix native dfs", [&] { return engine_run(graph, prefix, run_options(Strategy::Dfs, false)); });
  const double prefix_expr = measure("name prefix expr dfs", [&] { return expression_run(graph, prefix_expression, run_options(Strategy::Dfs, false)); });
  const bool prefix_same = same(prefix_rows);
  rows.resize(main_rows);

  bool consistent = list_same && prefix_same;
  for (const Row& row : rows) {
    consistent = consistent && row.outcome.paths == rows[0].outcome.paths &&
                 row.outcome.checksum == rows[0].outcome.checksum;
  }
  std::printf("\nall forms found the same paths: %s\n", consistent ? "yes" : "NO");
  std::printf("serial engine/hand speed (hand time / engine time): dfs %.2f, bfs %.2f (raw kernel); dfs %.2f (reader kernel)\n",
              hand_dfs / raw_dfs, hand_bfs_time / raw_bfs, hand_dfs / reader_dfs);
  std::printf("parallel speed-up on %zu threads: dfs %.2f (%.2f x threads), bfs %.2f; reader kernel dfs %.2f;"
              " hand-coded loop dfs %.2f\n",
              threads, raw_dfs / raw_pdfs, raw_dfs / raw_pdfs / threads, raw_bfs / raw_pbfs, reader_dfs / reader_pdfs,
              hand_dfs / hand_pdfs);
  std::printf("expression kernel, serial speed vs hand-coded loop (hand time / expr time, target >= 0.33): dfs %.2f, bfs %.2f;"
              " vs the statevec kernel: dfs %.2f, bfs %.2f; parallel speed-up dfs %.2f, bfs %.2f\n",
              hand_dfs / expr_dfs, hand_bfs_time / expr_bfs, statevec_dfs / expr_dfs, statevec_bfs / expr_bfs,
              expr_dfs / expr_pdfs, expr_bfs / expr_pbfs);
  std::printf("expression kernel vs the same kernel in C++ (native time / expr time, serial dfs): path list %.2f"
              " (same paths: %s), name prefix %.2f (same paths: %s)\n",
              list_native / list_expr, list_same ? "yes" : "NO", prefix_native / prefix_expr, prefix_same ? "yes" : "NO");
  return consistent ? 0 : 1;
}
