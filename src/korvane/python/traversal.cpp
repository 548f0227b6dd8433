// The Python class `Traversal`, the strategy parser and the expression
// search method `Graph.search` (see traversal.hpp).
//
// The constructor converts its arguments in signature order (kernel, start
// nodes, the two limits, strategy, the three flags, the visit cap), each
// failure raising at once; only then is the strategy text parsed and the
// kernel copied. Nothing else is checked here: unknown start nodes and a visit
// cap of 0 are reported by the search.
#include "korvane/python/traversal.hpp"

#include <algorithm>
#include <ranges>
#include <string>
#include <utility>

#include "korvane/python/graph.hpp"
#include "korvane/python/graph_methods.hpp"
#include "korvane/python/kernel.hpp"
#include "korvane/python/py_args.hpp"
#include "korvane/python/py_class.hpp"
#include "korvane/python/results.hpp"
#include "korvane/python/signal_check.hpp"
#include "korvane/text.hpp"
#include "korvane/traversal/config.hpp"
#include "korvane/traversal/expr_search.hpp"

namespace korvane::python {

namespace {

// An argument that must be an object of the module's class T used on its
// own thread, borrowed (shared) for the rest of the call. The wrong class is
// a TypeError naming the argument; the wrong thread a programming error.
template <class T>
bool arg_object(PyObject* object, const char* name, Shared<T>& out) {
  return out.acquire(object) || argument_error(name);
}

// The most start nodes reserved ahead of the iteration.
constexpr Py_ssize_t kMaxReservedStartNodes = Py_ssize_t{1} << 16;

bool start_nodes_of(PyObject* object, std::vector<PyGraphId>& out) {
  if (PyUnicode_Check(object)) {
    raise(PyExc_TypeError, "a str is not taken as a sequence of node IDs");
    return false;
  }
  if (!PySequence_Check(object)) {
    raise_conversion_error(object, "Sequence");
    return false;
  }
  // The length is a hint, taken as list() takes it: a TypeError of `__len__`
  // means no length (`__length_hint__` is asked instead), any other exception
  // passes, and a length that no list could hold is MemoryError. Since
  // `__len__` may lie, it only sizes a bounded first reservation; the
  // iteration decides how many IDs there are.
  const Py_ssize_t size_hint = PyObject_LengthHint(object, 0);
  if (size_hint < 0) {
    return false;
  }
  if (static_cast<size_t>(size_hint) > static_cast<size_t>(PY_SSIZE_T_MAX) / sizeof(PyObject*)) {
    PyErr_NoMemory();
    return false;
  }
  out.reserve(static_cast<size_t>(std::min(size_hint, kMaxReservedStartNodes)));
  Ref iterator = Ref::steal(PyObject_GetIter(object));
  if (!iterator) {
    return false;
  }
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    std::optional<PyGraphId> id = PyGraphId::from_py(item.get());
    if (!id) {
      return false;
    }
    out.push_back(std::move(*id));
  }
  return PyErr_Occurred() == nullptr;
}

// Traversal(kernel, start_nodes, max_depth=None, max_paths=None,
// strategy="dfs", parallel=True, intermediate_states=False, progress=False,
// max_visits_per_node=1).
PyObject* traversal_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr Params<9> kParams{"Traversal",
                                     {"kernel", "start_nodes", "max_depth", "max_paths", "strategy", "parallel",
                                      "intermediate_states", "progress", "max_visits_per_node"},
                                     2};
  Params<9>::Values values;
  if (!kParams.match(args, kwargs, values)) {
    return nullptr;
  }
  Shared<PyKernel> kernel;
  if (!arg_object(values[0], "kernel", kernel)) {
    return nullptr;
  }
  std::vector<PyGraphId> start_nodes;
  std::optional<uint64_t> max_depth;
  std::optional<uint64_t> max_paths;
  if (!arg_start_nodes(values[1], "start_nodes", start_nodes) || !arg_opt_u64(values[2], "max_depth", max_depth) ||
      !arg_opt_u64(values[3], "max_paths", max_paths)) {
    return nullptr;
  }
  std::string_view strategy_text = "dfs";
  if (values[4] != nullptr && !arg_str(values[4], "strategy", strategy_text)) {
    return nullptr;
  }
  bool parallel = true;
  bool intermediate_states = false;
  bool progress = false;
  uint64_t max_visits_per_node = 1;
  if ((values[5] != nullptr && !arg_bool(values[5], "parallel", parallel)) ||
      (values[6] != nullptr && !arg_bool(values[6], "intermediate_states", intermediate_states)) ||
      (values[7] != nullptr && !arg_bool(values[7], "progress", progress)) ||
      (values[8] != nullptr && !arg_u64(values[8], "max_visits_per_node", max_visits_per_node))) {
    return nullptr;
  }
  std::optional<traversal::algo::Strategy> strategy = parse_strategy(strategy_text);
  if (!strategy) {
    return nullptr;
  }
  return wrap(type, PyTraversal{
                        .kernel = kernel->kernel,
                        .start_nodes = std::move(start_nodes),
                        .max_depth = max_depth,
                        .max_paths = max_paths,
                        .strategy = *strategy,
                        .parallel = parallel,
                        .intermediate_states = intermediate_states,
                        .progress = progress,
                        .max_visits_per_node = max_visits_per_node,
                    });
}

PyType_Slot traversal_slots[] = {
    {Py_tp_doc, const_cast<char*>("Traversal(kernel, start_nodes, max_depth=None, max_paths=None, "
                                  "strategy=\"dfs\", parallel=True, intermediate_states=False, progress=False, "
                                  "max_visits_per_node=1)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(guarded<&traversal_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<PyTraversal>)},
    {0, nullptr},
};

PyType_Spec traversal_spec = class_spec<PyTraversal>("_korvane.Traversal", traversal_slots);

}  // namespace

PyTypeObject* PyTraversal::type() {
  static LazyType type;
  return type.get(traversal_spec);
}

std::optional<traversal::algo::Strategy> parse_strategy(std::string_view text) {
  if (text == "dfs") {
    return traversal::algo::Strategy::Dfs;
  }
  if (text == "bfs") {
    return traversal::algo::Strategy::Bfs;
  }
  raise(PyExc_ValueError, concat({"unknown traversal strategy ", text::quoted(text), "; expected 'dfs' or 'bfs'"}));
  return std::nullopt;
}

bool arg_start_nodes(PyObject* object, const char* name, std::vector<PyGraphId>& out) {
  return start_nodes_of(object, out) || argument_error(name);
}

namespace graph_methods {

// Graph.search(traversal): the Traversal's kernel (a further copy) and
// settings become the search configuration; the search runs on this thread
// with the GIL held, running pending signal handlers as it goes. Every
// failure of the search is a RuntimeError; an exception of a signal handler
// stops the search and is raised instead of its result.
PyObject* search(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<1> kParams{"search", {"traversal"}, 1};
  Params<1>::Values values;
  Shared<PyGraph> py_graph;
  if (!enter_method(kParams, self, args, nargs, kwnames, values, py_graph)) {
    return nullptr;
  }
  Shared<PyTraversal> py_traversal;
  if (!arg_object(values[0], "traversal", py_traversal)) {
    return nullptr;
  }

  traversal::config::TraversalConfigBuilder builder =
      traversal::config::TraversalConfigBuilder(py_traversal->kernel)
          .with_start_nodes(py_traversal->start_nodes |
                            std::views::transform([](const PyGraphId& start) { return start.id; }));
  builder.max_depth = py_traversal->max_depth;
  builder.max_paths = py_traversal->max_paths;
  builder.max_visits_per_node = py_traversal->max_visits_per_node;
  builder.strategy = py_traversal->strategy;
  builder.parallel = py_traversal->parallel;
  builder.intermediate_states = py_traversal->intermediate_states;
  builder.progress = py_traversal->progress;
  SignalCheck signals;
  builder.interrupt = &signals;

  Result<traversal::typed::OwnedSearchResult> found =
      traversal::algo::search_owned(*py_graph->graph, std::move(builder));
  if (signals.caught()) {
    return signals.raise_caught();
  }
  if (!found.ok()) {
    return to_py_runtime_err(std::move(found).error());
  }
  return wrap(PySearchResult::from_owned_result(std::move(found).value()));
}

}  // namespace graph_methods

}  // namespace korvane::python
