// `Graph.search_kernel` and `Graph.search_kernel_batches`: native kernels by
// name.
//
// Both convert their arguments in signature order, then (batches only) refuse
// a batch size or visit cap of 0, then convert `params` to JSON, parse the
// strategy, and look the name up: typed entries first. A graph loaded from
// Parquet files runs typed kernels only (lazily loaded: over its Parquet
// files, else over the cached decoded payloads); a graph built from Arrow
// tables runs a typed kernel over the cached payloads, else a legacy one.
// Looking up and building the kernel fail with ValueError; the run, or the
// creation of the stream, with RuntimeError. The runner is dropped once the
// run is over or the stream exists. Runs, and the batches of streams on the
// thread that runs signal handlers, run pending signal handlers as they go:
// an exception of a handler stops the search and is raised instead.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/graph/graph_lease.hpp"
#include "korvane/python/graph_methods.hpp"
#include "korvane/python/json_params.hpp"
#include "korvane/python/results.hpp"
#include "korvane/python/signal_check.hpp"
#include "korvane/python/stream.hpp"
#include "korvane/python/traversal.hpp"
#include "korvane/text.hpp"
#include "korvane/traversal/registry/kernel_entry.hpp"
#include "korvane/traversal/registry/typed_kernel_entry.hpp"

namespace korvane::python::graph_methods {

namespace {

using traversal::registry::RunKernel;
using traversal::registry::RunTypedKernel;
using traversal::registry::TypedKernelEntry;

// The arguments both methods share, converted.
struct NativeSearchArgs {
  std::string_view name;
  PyObject* params = nullptr;
  std::vector<PyGraphId> start_nodes;
  std::optional<uint64_t> max_depth;
  std::optional<uint64_t> max_paths;
  std::string_view strategy = "dfs";
  bool parallel = true;
  bool intermediate_states = false;
  bool progress = false;
  uint64_t max_visits_per_node = 1;
};

constexpr size_t kSharedParams = 10;

// Converts `values` (the parameters of `search_kernel`, in order) in order;
// false with the exception set at the first failure.
template <size_t N>
bool convert_args(const std::array<PyObject*, N>& values, NativeSearchArgs& out) {
  static_assert(N >= kSharedParams);
  if (!arg_str(values[0], "name", out.name)) {
    return false;
  }
  out.params = values[1];
  return arg_start_nodes(values[2], "start_nodes", out.start_nodes) &&
         arg_opt_u64(values[3], "max_depth", out.max_depth) && arg_opt_u64(values[4], "max_paths", out.max_paths) &&
         (values[5] == nullptr || arg_str(values[5], "strategy", out.strategy)) &&
         (values[6] == nullptr || arg_bool(values[6], "parallel", out.parallel)) &&
         (values[7] == nullptr || arg_bool(values[7], "intermediate_states", out.intermediate_states)) &&
         (values[8] == nullptr || arg_bool(values[8], "progress", out.progress)) &&
         (values[9] == nullptr || arg_u64(values[9], "max_visits_per_node", out.max_visits_per_node));
}

// The params as JSON, then the strategy, then the run options; false with the
// exception set.
bool prepare(NativeSearchArgs& args, nlohmann::json& params, traversal::algo::RunOptions& options) {
  std::optional<nlohmann::json> converted = py_dict_to_json(args.params);
  if (!converted) {
    return false;
  }
  params = std::move(*converted);
  std::optional<traversal::algo::Strategy> strategy = parse_strategy(args.strategy);
  if (!strategy) {
    return false;
  }
  options.max_depth = args.max_depth;
  options.max_paths = args.max_paths;
  options.start_nodes.reserve(args.start_nodes.size());
  for (PyGraphId& start : args.start_nodes) {
    options.start_nodes.push_back(std::move(start).into_owned());
  }
  options.max_visits_per_node = args.max_visits_per_node;
  options.strategy = *strategy;
  options.parallel = args.parallel;
  options.intermediate_states = args.intermediate_states;
  options.progress = args.progress;
  return true;
}

// The runner of a native kernel for one graph: a typed one, or (Arrow-built
// graphs only) a legacy one.
struct NativeRunner {
  std::unique_ptr<RunTypedKernel> typed;
  std::unique_ptr<RunKernel> legacy;
};

// Looks `name` up, typed entries first, and builds its runner from `params`.
// A graph loaded from Parquet files takes typed kernels only. A build error
// raises ValueError with its text; a name found nowhere raises ValueError
// "unknown kernel {:?}" followed by `unknown_suffix`. False with the
// exception set.
bool build_runner(const PyGraph& graph, std::string_view name, const nlohmann::json& params,
                  const char* unknown_suffix, NativeRunner& out) {
  if (const TypedKernelEntry* typed = traversal::registry::find_typed_kernel(name)) {
    Result<std::unique_ptr<RunTypedKernel>> built = typed->build(params);
    if (!built.ok()) {
      to_py_value_err(std::move(built).error());
      return false;
    }
    out.typed = std::move(built).value();
    return true;
  }
  if (graph.payloads.has_value()) {
    raise(PyExc_ValueError, concat({"file-backed graph search requires a typed native kernel; ", text::quoted(name),
                                    " is not registered as typed"}));
    return false;
  }
  Result<std::optional<std::unique_ptr<RunKernel>>> built = traversal::registry::try_build_kernel(name, params);
  if (!built.ok()) {
    to_py_value_err(std::move(built).error());
    return false;
  }
  if (!built->has_value()) {
    raise(PyExc_ValueError, concat({"unknown kernel ", text::quoted(name), unknown_suffix}));
    return false;
  }
  out.legacy = std::move(**built);
  return true;
}

bool lazy_payloads(const PyGraph& graph) { return graph.payloads.has_value() && graph.payloads->lazy; }

}  // namespace

// search_kernel(name, params, start_nodes, max_depth=None, max_paths=None,
// strategy="dfs", parallel=True, intermediate_states=False, progress=False,
// max_visits_per_node=1).
PyObject* search_kernel(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<kSharedParams> kParams{
      "search_kernel",
      {"name", "params", "start_nodes", "max_depth", "max_paths", "strategy", "parallel", "intermediate_states",
       "progress", "max_visits_per_node"},
      3};
  Params<kSharedParams>::Values values;
  Shared<PyGraph> py_graph;
  NativeSearchArgs call;
  nlohmann::json params;
  traversal::algo::RunOptions options;
  NativeRunner runner;
  if (!enter_method(kParams, self, args, nargs, kwnames, values, py_graph) || !convert_args(values, call) ||
      !prepare(call, params, options) ||
      !build_runner(*py_graph, call.name, params,
                    "; no legacy or typed native kernel is registered with that name", runner)) {
    return nullptr;
  }
  const graph::Graph& graph = *py_graph->graph;
  SignalCheck signals;
  options.interrupt = &signals;
  if (runner.typed != nullptr) {
    Result<traversal::typed::OwnedSearchResult> found =
        lazy_payloads(*py_graph)
            ? runner.typed->run_parquet_lazy(graph, py_graph->payloads->paths, std::move(options))
            : runner.typed->run_eager_cached(graph, py_graph->typed_cache, std::move(options));
    if (signals.caught()) {
      return signals.raise_caught();
    }
    if (!found.ok()) {
      return to_py_runtime_err(std::move(found).error());
    }
    return wrap(PySearchResult::from_owned_result(std::move(found).value()));
  }
  Result<traversal::SearchResult<NamedState>> found = runner.legacy->run(graph, std::move(options));
  if (signals.caught()) {
    return signals.raise_caught();
  }
  if (!found.ok()) {
    return to_py_runtime_err(std::move(found).error());
  }
  return wrap(PySearchResult::from_result(std::move(found).value()));
}

// search_kernel_batches(... as search_kernel ..., batch_size=1024).
PyObject* search_kernel_batches(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<kSharedParams + 1> kParams{
      "search_kernel_batches",
      {"name", "params", "start_nodes", "max_depth", "max_paths", "strategy", "parallel", "intermediate_states",
       "progress", "max_visits_per_node", "batch_size"},
      3};
  Params<kSharedParams + 1>::Values values;
  Shared<PyGraph> py_graph;
  NativeSearchArgs call;
  uint64_t batch_size = 1024;
  if (!enter_method(kParams, self, args, nargs, kwnames, values, py_graph) || !convert_args(values, call) ||
      (values[10] != nullptr && !arg_u64(values[10], "batch_size", batch_size))) {
    return nullptr;
  }
  if (batch_size == 0) {
    return raise(PyExc_ValueError, "batch_size must be at least 1");
  }
  if (call.max_visits_per_node == 0) {
    return raise(PyExc_ValueError, "max_visits_per_node must be at least 1");
  }
  nlohmann::json params;
  traversal::algo::RunOptions options;
  NativeRunner runner;
  if (!prepare(call, params, options) || !build_runner(*py_graph, call.name, params, "", runner)) {
    return nullptr;
  }
  const std::optional<bool> handles_signals = runs_signal_handlers();
  if (!handles_signals) {
    return nullptr;
  }
  std::unique_ptr<SignalCheck> signals = *handles_signals ? std::make_unique<SignalCheck>() : nullptr;
  options.interrupt = signals.get();
  // The stream's handle is leased, so that a stream leaked on another thread
  // can be made to give it up.
  graph::graph::LeasedGraph leased = graph::graph::lease_graph(py_graph->graph);
  std::shared_ptr<const graph::Graph> graph = std::move(leased.handle);
  Result<std::unique_ptr<traversal::stream::NativeBatchStream>> created =
      runner.legacy != nullptr ? runner.legacy->stream(std::move(graph), std::move(options))
      : lazy_payloads(*py_graph)
          ? runner.typed->stream_parquet_lazy(std::move(graph), py_graph->payloads->paths, std::move(options))
          : runner.typed->stream_eager_cached(std::move(graph), py_graph->typed_cache, std::move(options));
  runner = NativeRunner();  // dropped once the stream exists
  if (!created.ok()) {
    return to_py_runtime_err(std::move(created).error());
  }
  return wrap(stream::PySearchStream(std::move(created).value(), batch_size, std::move(leased.lease),
                                     std::move(signals)));
}

}  // namespace korvane::python::graph_methods
