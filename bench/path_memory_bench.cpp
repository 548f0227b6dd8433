// Memory per emitted path (run by hand, not part of the tests).
//
// A layered graph: one start node, then 7 layers of W nodes each, every node
// of a layer linked to every node of the next (the start to all of layer 1),
// edge column `w` (UInt64, 1..5), node column `is_target` true on the last
// layer. The expression kernel's visit is `state.cost + edge.w <= 1000`
// (always true here), its next_state `cost = state.cost + edge.w`, its stop
// `dest.is_target`. The search (depth first, no max_paths) emits every path from the
// start to the last layer: W^7 paths of 8 nodes and 7 edges each. Reported:
// the growth of the process's peak resident memory over the search, per
// path, beside the bytes of the path's IDs and state (8 + 7 u64 IDs and one
// u64 state: 128 bytes), for the expression kernel (a state of named
// fields) and a C++ kernel (a u64 state). Run each kernel in its own
// process (the peak of one process never falls again).
//
// Build: `make bench` (or cmake -DKORVANE_BUILD_BENCH=ON, target path_memory_bench)
// Run:   build/bench/bench/path_memory_bench [--width W] --kernel expr|native
//        (W = 10 gives 10 million paths and needs several GiB; default 7)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <arrow/api.h>

#include "bench_support.hpp"
#include "korvane/dsl/kernel.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/traversal/config.hpp"
#include "korvane/traversal/expr_search.hpp"
#include "korvane/traversal/graph_search.hpp"

namespace {

using korvane::Result;
using korvane::graph::Graph;
using korvane::traversal::kernel::EdgeCtx;
using korvane::traversal::kernel::Transition;

constexpr uint64_t kLayers = 7;
constexpr uint64_t kIdealBytes = (8 + 7 + 1) * 8;

uint64_t peak_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

Graph layered_graph(uint64_t width) {
  const uint64_t nodes = 1 + kLayers * width;
  std::vector<uint64_t> node_ids(nodes);
  std::vector<bool> is_target(nodes, false);
  for (uint64_t n = 0; n < nodes; ++n) {
    node_ids[n] = n;
    is_target[n] = n > (kLayers - 1) * width;
  }
  std::vector<uint64_t> edge_ids, src, dest, w;
  auto link = [&](uint64_t from, uint64_t to) {
    edge_ids.push_back(edge_ids.size());
    src.push_back(from);
    dest.push_back(to);
    w.push_back(1 + (from + to) % 5);
  };
  for (uint64_t b = 0; b < width; ++b) link(0, 1 + b);
  for (uint64_t layer = 1; layer < kLayers; ++layer) {
    for (uint64_t a = 0; a < width; ++a) {
      for (uint64_t b = 0; b < width; ++b) link(1 + (layer - 1) * width + a, 1 + layer * width + b);
    }
  }
  return korvane::bench::target_graph(node_ids, is_target, edge_ids, src, dest, w);
}

// The C++ kernel: cost += w, stop on the last layer.
struct NativeKernel {
  using State = uint64_t;
  const uint64_t* w;
  uint64_t first_target;

  Result<Transition<uint64_t>> transition(const EdgeCtx<uint64_t>& ctx) const {
    const uint64_t cost = ctx.state + w[ctx.edge];
    if (ctx.to >= first_target) return Transition<uint64_t>::stop(cost);
    return Transition<uint64_t>::next(cost);
  }
};

korvane::traversal::algo::RunOptions run_options() {
  korvane::traversal::algo::RunOptions run;
  run.start_nodes = {korvane::graph::OwnedGraphId(uint64_t{0})};
  run.parallel = false;
  return run;
}

template <class S>
void report(const char* kernel, const Result<korvane::traversal::SearchResult<S>>& result, uint64_t before) {
  if (!result.ok()) {
    std::fprintf(stderr, "search: %s\n", result.error().to_string().c_str());
    std::exit(1);
  }
  const uint64_t paths = result->paths.size();
  const double per_path = static_cast<double>(peak_bytes() - before) / static_cast<double>(paths);
  std::printf("%-6s %10llu paths  %8.1f bytes/path at peak  (IDs + state: %llu bytes; ratio %.2f)\n", kernel,
              static_cast<unsigned long long>(paths), per_path, static_cast<unsigned long long>(kIdealBytes),
              per_path / static_cast<double>(kIdealBytes));
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t width = 7;
  std::string kernel = "native";
  korvane::bench::read_flags(argc, argv, {{"--width", &width}, {"--kernel", &kernel}});
  const Graph graph = layered_graph(width);
  const auto* w =
      std::static_pointer_cast<arrow::UInt64Array>(graph.repo.edge_payloads()->GetColumnByName("w"))->raw_values();
  if (kernel == "native") {
    // Node rows follow the node table's order here: row = node ID.
    const NativeKernel native{w, 1 + (kLayers - 1) * width};
    const uint64_t before = peak_bytes();
    report("native", korvane::traversal::algo::search_paths_with(graph, native, run_options()), before);
  } else {
    auto bound = korvane::dsl::DslKernel::from_polars_json(
        R"({"BinaryExpr":{"left":{"BinaryExpr":{"left":{"Column":"state.cost"},"op":"Plus","right":{"Column":"edge.w"}}},"op":"LtEq","right":{"Literal":{"Dyn":{"Int":1000}}}}})",
        {{"cost", R"({"BinaryExpr":{"left":{"Column":"state.cost"},"op":"Plus","right":{"Column":"edge.w"}}})"}},
        R"({"Column":"dest.is_target"})", {{"cost", korvane::dsl::Value::u64(0)}});
    if (!bound.ok()) {
      std::fprintf(stderr, "kernel: %s\n", bound.error().to_string().c_str());
      return 1;
    }
    korvane::traversal::config::TraversalConfigBuilder builder(std::move(bound).value());
    builder.start_nodes = run_options().start_nodes;
    builder.parallel = false;
    const uint64_t before = peak_bytes();
    report("expr", korvane::traversal::algo::search(graph, std::move(builder)), before);
  }
  return 0;
}
