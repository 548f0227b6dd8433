// Helpers shared by the C++ benchmark drivers: their command-line flags,
// Arrow arrays from vectors, the best time of a few repeated runs, and the hand-coded searches that the
// engine is measured against.
//
// The hand-coded searches walk a graph's CSR arrays with a path cost as their
// state and a kernel given as `step(cost, edge, target) -> HandStep`; each
// emitted path is materialised into an ID vector as the engine does, and
// the outcome (paths, evaluated edges, a checksum of cost, leaf and length)
// is comparable with an engine search's (`outcome_of`).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <arrow/api.h>

#include "korvane/graph/graph.hpp"
#include "korvane/dsl/kernel.hpp"
#include "korvane/traversal/config.hpp"
#include "korvane/traversal/expr_search.hpp"
#include "korvane/traversal/interrupt_check.hpp"
#include "korvane/traversal/run_options.hpp"
#include "korvane/traversal/search_result.hpp"

namespace korvane::bench {

// One `--name value` flag of a benchmark driver and the option it sets: a
// number (unsigned decimal), a switch (set by a non-zero number) or a text.
struct Flag {
  const char* name;
  std::variant<uint64_t*, int*, bool*, std::string*> option;
};

// Reads the `--name value` pairs of the command line into the options their
// flags name; an unknown flag ends the program with status 2.
inline void read_flags(int argc, char** argv, std::initializer_list<Flag> flags) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* text = argv[i + 1];
    const Flag* flag = std::find_if(flags.begin(), flags.end(), [&](const Flag& f) { return name == f.name; });
    if (flag == flags.end()) {
      std::fprintf(stderr, "unknown flag %s\n", argv[i]);
      std::exit(2);
    }
    const uint64_t number = std::strtoull(text, nullptr, 10);
    if (auto* option = std::get_if<uint64_t*>(&flag->option)) **option = number;
    else if (auto* option = std::get_if<int*>(&flag->option)) **option = static_cast<int>(number);
    else if (auto* option = std::get_if<bool*>(&flag->option)) **option = number != 0;
    else **std::get_if<std::string*>(&flag->option) = text;
  }
}

// An array built with `Builder` from `values`; aborts on an Arrow error.
template <class Builder, class T>
std::shared_ptr<arrow::Array> build_array(const std::vector<T>& values) {
  Builder builder;
  if (!builder.AppendValues(values).ok()) std::abort();
  std::shared_ptr<arrow::Array> array;
  if (!builder.Finish(&array).ok()) std::abort();
  return array;
}

// One run of `run` in seconds, its result in `outcome`. A run hands the
// paths it found back in its outcome (`Outcome::found`): the previous
// outcome is freed before the clock starts, so that no time counts the
// freeing of results, which is their reader's work and not the search's.
template <class Run, class O>
double timed_run(const Run& run, O& outcome) {
  outcome = O{};
  const auto start = std::chrono::steady_clock::now();
  outcome = run();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// The shortest of `repeat` runs of `run` (`timed_run`) in seconds; `outcome`
// holds the last run's result, its paths freed.
template <class Run, class O>
double best_seconds(const Run& run, int repeat, O& outcome) {
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) best = std::min(best, timed_run(run, outcome));
  outcome.found.reset();
  return best;
}

// One form of an interleaved measurement: its run, and where its last
// outcome and shortest time go.
template <class O>
struct TimedForm {
  std::string name;
  std::function<O()> run;
  O* outcome;
  double* seconds;
};

// `repeat` rounds that each run every form once (`timed_run`), in turn:
// the machine's speed drifts (its virtual CPUs are shared), so forms that
// are compared take their turns side by side rather than one after the
// other. Each form keeps its shortest time and its last outcome, paths freed.
template <class O>
void interleaved_best(std::vector<TimedForm<O>>& forms, int repeat) {
  for (TimedForm<O>& form : forms) *form.seconds = 1e300;
  for (int i = 0; i < repeat; ++i) {
    for (TimedForm<O>& form : forms) *form.seconds = std::min(*form.seconds, timed_run(form.run, *form.outcome));
  }
  for (TimedForm<O>& form : forms) form.outcome->found.reset();
}

// A graph from its tables; aborts with the error when it cannot be built.
inline graph::Graph graph_or_exit(std::shared_ptr<arrow::RecordBatch> nodes, std::shared_ptr<arrow::RecordBatch> edges) {
  auto graph = graph::Graph::from_tables(std::move(nodes), std::move(edges));
  if (!graph.ok()) {
    std::fprintf(stderr, "graph: %s\n", graph.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(graph).value();
}

// The graph of the target searches: nodes `id` (UInt64) and `is_target`
// (Boolean), edges `id`, `src`, `dest` and `w` (all UInt64).
inline graph::Graph target_graph(const std::vector<uint64_t>& node_ids, const std::vector<bool>& is_target,
                                 const std::vector<uint64_t>& edge_ids, const std::vector<uint64_t>& src,
                                 const std::vector<uint64_t>& dest, const std::vector<uint64_t>& w) {
  auto nodes = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", arrow::uint64()), arrow::field("is_target", arrow::boolean())}),
      static_cast<int64_t>(node_ids.size()),
      {build_array<arrow::UInt64Builder>(node_ids), build_array<arrow::BooleanBuilder>(is_target)});
  auto edges = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", arrow::uint64()), arrow::field("src", arrow::uint64()),
                     arrow::field("dest", arrow::uint64()), arrow::field("w", arrow::uint64())}),
      static_cast<int64_t>(edge_ids.size()),
      {build_array<arrow::UInt64Builder>(edge_ids), build_array<arrow::UInt64Builder>(src),
       build_array<arrow::UInt64Builder>(dest), build_array<arrow::UInt64Builder>(w)});
  return graph_or_exit(nodes, edges);
}

struct Outcome {
  uint64_t paths = 0;
  uint64_t evaluated = 0;
  uint64_t checksum = 0;  // order-independent: sum over paths of (state, leaf, length)
  std::shared_ptr<const void> found;  // the paths found, until `best_seconds` frees them
};

// `value` held as an `Outcome::found`.
template <class T>
std::shared_ptr<const void> keep(T value) {
  return std::make_shared<const T>(std::move(value));
}

inline uint64_t path_checksum(uint64_t state, uint64_t leaf, uint64_t length) {
  return state * 31 + leaf * 7 + length;
}

// The best time of `repeat` runs of `run` (as `best_seconds`), printed as one
// row: the form's name padded to `width`, the time, the evaluated edges and
// their rate, the paths and the checksum. `outcome` (an `Outcome` or a type
// derived from it) holds the last run's result.
template <class Run, class O>
double timed_row(const std::string& name, int width, const Run& run, int repeat, O& outcome) {
  const double seconds = best_seconds(run, repeat, outcome);
  const Outcome& found = outcome;
  std::printf("%-*s %8.3f s  %12llu edges  %9.1f M edges/s  %9llu paths  checksum %llu\n", width, name.c_str(),
              seconds, static_cast<unsigned long long>(found.evaluated), found.evaluated / seconds / 1e6,
              static_cast<unsigned long long>(found.paths), static_cast<unsigned long long>(found.checksum));
  std::fflush(stdout);
  return seconds;
}

// Adds one found path (borrowed or owned) whose final state is read as the
// cost by `cost_of`.
template <class Path, class CostOf>
void add_path(Outcome& outcome, const Path& path, CostOf cost_of) {
  ++outcome.paths;
  outcome.checksum += path_checksum(cost_of(path.state), path.nodes.back().as_u64(), path.edges.size());
}

// The outcome of a search's output (its paths and statistics).
template <class Output, class CostOf>
Outcome outcome_of_output(const Output& output, CostOf cost_of) {
  Outcome outcome;
  for (const auto& path : output.paths) add_path(outcome, path, cost_of);
  outcome.evaluated = output.stats.evaluated_edges;
  return outcome;
}

// The outcome of an engine search whose final states are read as the cost by
// `cost_of`; a failed search ends the program.
template <class S, class CostOf>
Outcome outcome_of(Result<traversal::SearchResult<S>> result, CostOf cost_of) {
  if (!result.ok()) {
    std::fprintf(stderr, "search: %s\n", result.error().to_string().c_str());
    std::exit(1);
  }
  Outcome outcome = outcome_of_output(*result, cost_of);
  outcome.found = keep(std::move(result).value());
  return outcome;
}

// The expression-kernel search of `Graph::search` (binding included) with
// the limits, start nodes and search order of `options`.
inline Result<traversal::SearchResult<traversal::NamedState>> expression_search(const graph::Graph& graph,
                                                                               const dsl::DslKernel& kernel,
                                                                               traversal::algo::RunOptions options) {
  traversal::config::TraversalConfigBuilder builder(kernel);
  builder.max_depth = options.max_depth;
  builder.start_nodes = std::move(options.start_nodes);
  builder.max_visits_per_node = options.max_visits_per_node;
  builder.strategy = options.strategy;
  builder.parallel = options.parallel;
  builder.interrupt = options.interrupt;
  return traversal::algo::search(graph, std::move(builder));
}

// The interrupt check of the benchmarked searches: never stops them, so that
// they pay what asking costs (the binding layer's check, which runs pending
// signal handlers, costs a flag test more per call).
struct NeverInterrupt final : traversal::InterruptCheck {
  bool stop_requested() noexcept override { return false; }
};

inline traversal::InterruptCheck* never_interrupt() {
  static NeverInterrupt check;
  return &check;
}

// What a hand-coded kernel answers for one edge: reject it, or follow it
// with the new cost and go on or stop.
struct HandStep {
  enum Verdict { Reject, Continue, Stop } verdict;
  uint64_t cost;
};

// The hand-coded depth-first search: recursion over the CSR, one bit per node
// on the active path.
template <class Step>
struct HandDfs {
  const graph::Graph& graph;
  Step step;
  uint64_t depth_limit;
  std::vector<uint64_t> on_path;  // bits
  std::vector<uint32_t> nodes;
  std::vector<uint32_t> edges;
  Outcome outcome;
  std::vector<std::vector<uint64_t>> emitted;

  HandDfs(const graph::Graph& graph, Step step, uint64_t depth_limit)
      : graph(graph), step(step), depth_limit(depth_limit) {}

  void walk(uint32_t node, uint64_t cost) {
    if (edges.size() >= depth_limit) return;
    const auto& offsets = graph.repo.offsets();
    const uint32_t* targets = graph.repo.targets().data();
    const uint32_t* edge_ids = graph.repo.edge_ids().data();
    for (uint32_t slot = offsets[node]; slot < offsets[node + 1]; ++slot) {
      const uint32_t to = targets[slot];
      if ((on_path[to >> 6] >> (to & 63)) & 1) continue;
      const uint32_t edge = edge_ids[slot];
      ++outcome.evaluated;
      const HandStep next = step(cost, edge, to);
      if (next.verdict == HandStep::Reject) continue;
      nodes.push_back(to);
      edges.push_back(edge);
      if (next.verdict == HandStep::Stop) {
        std::vector<uint64_t> path(nodes.begin(), nodes.end());
        path.insert(path.end(), edges.begin(), edges.end());
        emitted.push_back(std::move(path));
        ++outcome.paths;
        outcome.checksum += path_checksum(next.cost, to, edges.size());
      } else {
        on_path[to >> 6] |= uint64_t{1} << (to & 63);
        walk(to, next.cost);
        on_path[to >> 6] &= ~(uint64_t{1} << (to & 63));
      }
      nodes.pop_back();
      edges.pop_back();
    }
  }

  Outcome run(const std::vector<uint32_t>& starts) {
    on_path.assign((graph.repo.node_count() + 63) / 64, 0);
    for (uint32_t start : starts) {
      nodes.assign(1, start);
      edges.clear();
      on_path[start >> 6] |= uint64_t{1} << (start & 63);
      walk(start, 0);
      on_path[start >> 6] &= ~(uint64_t{1} << (start & 63));
    }
    outcome.found = keep(std::move(emitted));
    return outcome;
  }
};

// The hand-coded depth-first search on `threads` threads: thread t searches
// the starts t, t + threads, t + 2 * threads, ... (as the engine deals them
// to its workers), each with its own visited bits; the outcomes are summed.
template <class Step>
Outcome hand_dfs_parallel(const graph::Graph& graph, const Step& step, uint64_t depth_limit,
                          const std::vector<uint32_t>& starts, size_t threads) {
  std::vector<Outcome> outcomes(threads);
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::vector<uint32_t> mine;
      for (size_t i = t; i < starts.size(); i += threads) mine.push_back(starts[i]);
      HandDfs<Step> search(graph, step, depth_limit);
      outcomes[t] = search.run(mine);
    });
  }
  for (std::thread& thread : pool) thread.join();
  Outcome total;
  for (const Outcome& outcome : outcomes) {
    total.paths += outcome.paths;
    total.evaluated += outcome.evaluated;
    total.checksum += outcome.checksum;
  }
  total.found = keep(std::move(outcomes));
  return total;
}

// The hand-coded breadth-first search: an arena of (parent, node, edge, cost)
// entries, revisits found by walking the parent chain.
template <class Step>
Outcome hand_bfs(const graph::Graph& graph, const Step& step, uint64_t depth_limit,
                 const std::vector<uint32_t>& starts) {
  struct Entry {
    int64_t parent;
    uint32_t node;
    uint32_t edge;
    uint64_t cost;
    uint64_t depth;
  };
  Outcome outcome;
  std::vector<std::vector<uint64_t>> emitted;
  std::vector<Entry> arena;
  std::deque<uint64_t> queue;
  for (uint32_t start : starts) {
    queue.push_back(arena.size());
    arena.push_back(Entry{-1, start, 0, 0, 0});
  }
  const auto& offsets = graph.repo.offsets();
  const uint32_t* targets = graph.repo.targets().data();
  const uint32_t* edge_ids = graph.repo.edge_ids().data();
  while (!queue.empty()) {
    const uint64_t at = queue.front();
    queue.pop_front();
    const Entry entry = arena[at];
    if (entry.depth >= depth_limit) continue;
    for (uint32_t slot = offsets[entry.node]; slot < offsets[entry.node + 1]; ++slot) {
      const uint32_t to = targets[slot];
      bool seen = false;
      for (int64_t up = static_cast<int64_t>(at); up >= 0; up = arena[up].parent) {
        if (arena[up].node == to) {
          seen = true;
          break;
        }
      }
      if (seen) continue;
      const uint32_t edge = edge_ids[slot];
      ++outcome.evaluated;
      const HandStep next = step(entry.cost, edge, to);
      if (next.verdict == HandStep::Reject) continue;
      if (next.verdict == HandStep::Stop) {
        std::vector<uint64_t> path;
        path.push_back(to);
        for (int64_t up = static_cast<int64_t>(at); up >= 0; up = arena[up].parent) path.push_back(arena[up].node);
        emitted.push_back(std::move(path));
        ++outcome.paths;
        outcome.checksum += path_checksum(next.cost, to, entry.depth + 1);
      } else {
        queue.push_back(arena.size());
        arena.push_back(Entry{static_cast<int64_t>(at), to, edge, next.cost, entry.depth + 1});
      }
    }
  }
  outcome.found = keep(std::move(emitted));
  return outcome;
}

}  // namespace korvane::bench
