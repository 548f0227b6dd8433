// Budgeted search for target nodes (run by hand, not part of the tests).
//
// A graph of N nodes and M edges, both ends of every edge uniform at random
// (so the edge rows are in no particular order and payload reads scatter),
// with an edge payload column `w` (UInt64, 1..5) and a node payload column
// `is_target` (Boolean, true for about 5% of the nodes). From 200 start
// nodes, depth-first or breadth-first to depth 4, with simple paths:
//   visit       state.cost + edge.w <= 12
//   next_state  cost = state.cost + edge.w      (initial cost 0)
//   stop        dest.is_target
// Forms, each depth-first and breadth-first, serial:
//   hand     the search as a hand-coded C++ loop over the CSR arrays, with
//            the same paths and the same evaluated-edge count (the yardstick)
//   native   a C++ kernel reading the Arrow buffers, through the engine:
//            what the engine itself costs
//   expr     the expression kernel compiled from the Polars expression JSON
//            and searched with `algo::search` (binding included)
//   native-par, expr-par  the same two on the worker pool (all its threads);
//            their speed-up over the serial runs is printed
//   hand-par the hand-coded depth-first loop on as many threads, the starts
//            dealt as the engine deals them (the yardstick of the speed-up)
// (forms matched by --only: "native" also runs native-par, and so on).
// Every engine search is given an interrupt check that never stops it, like
// the searches started from Python.
// The forms of one strategy run in turns, round after round (--repeat
// rounds, the best time of each kept). Reported per form: time, evaluated
// edges, ns per evaluated edge; then the speed ratios hand time / form time
// (1.0 = as fast as the hand-coded loop).
// Both sizes run by default: 100K nodes / 1M edges and 1M nodes / 10M edges.
//
// Build: `make bench` (or cmake -DKORVANE_BUILD_BENCH=ON, target
// target_search_bench)
// Run:   build/bench/bench/target_search_bench [--nodes N --edges M] [--starts S] [--repeat R]
//                                            [--only hand|native|expr|-par]  (for profiling; no ratios)
//                                            [--strategy dfs|bfs]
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
using korvane::traversal::kernel::Transition;

constexpr uint64_t kBudget = 12;
constexpr uint64_t kDepth = 4;

struct Size {
  uint64_t nodes;
  uint64_t edges;
};

struct Options {
  std::vector<Size> sizes{{100'000, 1'000'000}, {1'000'000, 10'000'000}};
  uint64_t starts = 200;
  int repeat = 3;
  std::string only;  // run only the forms (hand, native, expr) whose name contains this text
  std::string strategy;  // run only this strategy (dfs or bfs)
};

Options parse(int argc, char** argv) {
  Options options;
  Size size{0, 0};
  korvane::bench::read_flags(argc, argv,
                             {{"--nodes", &size.nodes},
                              {"--edges", &size.edges},
                              {"--starts", &options.starts},
                              {"--repeat", &options.repeat},
                              {"--only", &options.only},
                              {"--strategy", &options.strategy}});
  if (size.nodes > 0 && size.edges > 0) options.sizes = {size};
  return options;
}

Graph make_graph(Size size) {
  std::mt19937_64 random(42);
  std::vector<uint64_t> node_ids(size.nodes);
  std::vector<bool> is_target(size.nodes);
  for (uint64_t n = 0; n < size.nodes; ++n) {
    node_ids[n] = n;
    is_target[n] = random() % 20 == 0;
  }
  std::vector<uint64_t> edge_ids(size.edges), src(size.edges), dest(size.edges), w(size.edges);
  for (uint64_t e = 0; e < size.edges; ++e) {
    edge_ids[e] = e;
    src[e] = random() % size.nodes;
    dest[e] = random() % size.nodes;
    w[e] = 1 + random() % 5;
  }
  return korvane::bench::target_graph(node_ids, is_target, edge_ids, src, dest, w);
}

// The two payload columns as raw buffers.
struct Columns {
  const uint64_t* w;
  const arrow::BooleanArray* is_target;

  static Columns of(const Graph& graph) {
    return Columns{
        std::static_pointer_cast<arrow::UInt64Array>(graph.repo.edge_payloads()->GetColumnByName("w"))->raw_values(),
        static_cast<const arrow::BooleanArray*>(graph.repo.node_payloads()->GetColumnByName("is_target").get())};
  }
  bool target(uint32_t node) const { return is_target->Value(node); }
};


// The kernel in C++ for the hand-coded loops.
struct HandKernel {
  Columns columns;
  HandStep operator()(uint64_t cost, uint32_t edge, uint32_t to) const {
    const uint64_t next = cost + columns.w[edge];
    if (next > kBudget) return HandStep{HandStep::Reject, next};
    return HandStep{columns.target(to) ? HandStep::Stop : HandStep::Continue, next};
  }
};

// The kernel in C++ over the engine.
struct NativeKernel {
  using State = uint64_t;
  Columns columns;

  Result<Transition<uint64_t>> transition(const EdgeCtx<uint64_t>& ctx) const {
    const uint64_t cost = ctx.state + columns.w[ctx.edge];
    if (cost > kBudget) return Transition<uint64_t>::reject();
    if (columns.target(ctx.to)) return Transition<uint64_t>::stop(cost);
    return Transition<uint64_t>::next(cost);
  }

  // The cells `transition` reads, touched ahead by the engine (always
  // inlined, or the optimiser drops the call as one without effect).
  [[gnu::always_inline]] void touch(uint32_t, uint32_t to, uint32_t edge) const {
    __builtin_prefetch(columns.w + edge);
    __builtin_prefetch(columns.is_target->values()->data() + ((columns.is_target->offset() + to) >> 3));
  }
};

// The kernel as Polars expressions, in the JSON that the pinned Polars
// release writes for pl.col("state.cost") + pl.col("edge.w") <= 12,
// pl.col("state.cost") + pl.col("edge.w") and pl.col("dest.is_target").
constexpr const char* kCostJson =
    R"({"BinaryExpr":{"left":{"Column":"state.cost"},"op":"Plus","right":{"Column":"edge.w"}}})";
const std::string kVisitJson =
    std::string(R"({"BinaryExpr":{"left":)") + kCostJson + R"(,"op":"LtEq","right":{"Literal":{"Dyn":{"Int":12}}}}})";
constexpr const char* kStopJson = R"({"Column":"dest.is_target"})";

korvane::dsl::DslKernel expression_kernel() {
  // A Python int 0 arrives as U64 0.
  auto kernel = korvane::dsl::DslKernel::from_polars_json(kVisitJson, {{"cost", kCostJson}}, kStopJson,
                                                          {{"cost", korvane::dsl::Value::u64(0)}});
  if (!kernel.ok()) {
    std::fprintf(stderr, "kernel: %s\n", kernel.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(kernel).value();
}

RunOptions run_options(const std::vector<OwnedGraphId>& starts, Strategy strategy, bool parallel = false) {
  RunOptions run;
  run.max_depth = kDepth;
  run.start_nodes = starts;
  run.max_visits_per_node = 1;
  run.strategy = strategy;
  run.parallel = parallel;
  run.interrupt = korvane::bench::never_interrupt();
  return run;
}

Outcome native_run(const Graph& graph, const NativeKernel& kernel, RunOptions options) {
  return outcome_of(korvane::traversal::algo::search_paths_with(graph, kernel, std::move(options)),
                    [](const uint64_t& cost) { return cost; });
}

Outcome expression_run(const Graph& graph, const korvane::dsl::DslKernel& kernel, RunOptions options) {
  return outcome_of(korvane::bench::expression_search(graph, kernel, std::move(options)),
                    [](const korvane::traversal::NamedState& state) { return state.at(0).second.u64_value(); });
}

// Runs every form on one graph size; false when two forms disagree.
bool run_size(const Options& options, Size size) {
  const Graph graph = make_graph(size);
  const Columns columns = Columns::of(graph);
  std::vector<uint32_t> starts;
  std::vector<OwnedGraphId> start_ids;
  for (uint64_t s = 0; s < options.starts; ++s) {
    const auto node = static_cast<uint32_t>((s * 7919) % size.nodes);
    starts.push_back(node);
    start_ids.emplace_back(uint64_t{node});
  }
  std::printf("\n%llu nodes, %llu edges; %llu starts, depth %llu\n", static_cast<unsigned long long>(size.nodes),
              static_cast<unsigned long long>(size.edges), static_cast<unsigned long long>(options.starts),
              static_cast<unsigned long long>(kDepth));

  const NativeKernel native{columns};
  const korvane::dsl::DslKernel expression = expression_kernel();
  bool consistent = true;
  for (const Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
    if (!options.strategy.empty() && options.strategy != (strategy == Strategy::Dfs ? "dfs" : "bfs")) continue;
    const char* name = strategy == Strategy::Dfs ? "dfs" : "bfs";
    auto row = [&](const char* form, double seconds, const Outcome& outcome) {
      std::printf("  %-6s %s %8.4f s  %9llu edges  %6.1f ns/edge  %7llu paths\n", form, name, seconds,
                  static_cast<unsigned long long>(outcome.evaluated), seconds * 1e9 / outcome.evaluated,
                  static_cast<unsigned long long>(outcome.paths));
    };
    std::vector<korvane::bench::TimedForm<Outcome>> forms;
    auto add = [&](const char* form, std::function<Outcome()> run, Outcome& outcome, double& seconds) {
      if (std::string(form).find(options.only) != std::string::npos) {
        forms.push_back({form, std::move(run), &outcome, &seconds});
      }
    };
    Outcome hand, engine, expr, hand_parallel, native_parallel, expr_parallel;
    double hand_time = 0, native_time = 0, expr_time = 0;
    double hand_parallel_time = 0, native_parallel_time = 0, expr_parallel_time = 0;
    add(
        "hand",
        [&] {
          if (strategy == Strategy::Bfs) return korvane::bench::hand_bfs(graph, HandKernel{columns}, kDepth, starts);
          korvane::bench::HandDfs search(graph, HandKernel{columns}, kDepth);
          return search.run(starts);
        },
        hand, hand_time);
    add("native", [&] { return native_run(graph, native, run_options(start_ids, strategy)); }, engine, native_time);
    add("expr", [&] { return expression_run(graph, expression, run_options(start_ids, strategy)); }, expr,
        expr_time);
    if (strategy == Strategy::Dfs) {
      add(
          "hand-par",
          [&] {
            return korvane::bench::hand_dfs_parallel(graph, HandKernel{columns}, kDepth, starts,
                                                     korvane::pool::thread_count());
          },
          hand_parallel, hand_parallel_time);
    }
    add("native-par", [&] { return native_run(graph, native, run_options(start_ids, strategy, true)); },
        native_parallel, native_parallel_time);
    add("expr-par", [&] { return expression_run(graph, expression, run_options(start_ids, strategy, true)); },
        expr_parallel, expr_parallel_time);
    korvane::bench::interleaved_best(forms, options.repeat);
    for (const auto& form : forms) row(form.name.c_str(), *form.seconds, *form.outcome);
    if (!options.only.empty()) continue;
    std::printf("  %s parallel speed-up on %zu workers (serial time / parallel time): native %.2f, expr %.2f\n", name,
                korvane::pool::thread_count(), native_time / native_parallel_time,
                expr_time / expr_parallel_time);
    if (strategy == Strategy::Dfs) {
      std::printf("  dfs hand-coded loop on %zu threads, same dealing of starts: speed-up %.2f; "
                  "speed vs it (hand-par time / time): native-par %.2f, expr-par %.2f\n",
                  korvane::pool::thread_count(), hand_time / hand_parallel_time,
                  hand_parallel_time / native_parallel_time, hand_parallel_time / expr_parallel_time);
      consistent = consistent && hand_parallel.paths == hand.paths && hand_parallel.checksum == hand.checksum &&
                   hand_parallel.evaluated == hand.evaluated;
    }
    consistent = consistent && native_parallel.paths == hand.paths && expr_parallel.paths == hand.paths &&
                 native_parallel.checksum == hand.checksum && expr_parallel.checksum == hand.checksum;
    const bool same = hand.paths == engine.paths && hand.paths == expr.paths && hand.checksum == engine.checksum &&
                      hand.checksum == expr.checksum && hand.evaluated == engine.evaluated &&
                      hand.evaluated == expr.evaluated;
    consistent = consistent && same;
    std::printf("  %s speed vs hand (hand time / time): native %.2f, expr %.2f; same paths and edge counts: %s\n",
                name, hand_time / native_time, hand_time / expr_time, same ? "yes" : "NO");
  }
  return consistent;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  bool consistent = true;
  for (const Size size : options.sizes) consistent = run_size(options, size) && consistent;
  return consistent ? 0 : 1;
}
