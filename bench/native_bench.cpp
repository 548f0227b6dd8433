// Native kernel benchmark (run by hand, not part of the tests).
//
// Generates a graph (default 1M nodes, 10M edges, dense IDs, edge rows
// grouped by source, targets uniform except that one edge in 64 leads to the
// target node 0) with one UInt64 edge column `weight` (1..100), writes it to
// two Parquet files (row groups of 65536 rows) in a temporary folder, and
// runs one search, the built-in `weighted_budget` kernel from many start
// nodes with a depth limit (default 2000 starts, depth 4, budget 200,
// target 0), depth-first and serially, in these forms:
//
//   hand            the same search hand-coded in C++ over the CSR arrays and
//                   the raw weight buffer, paths materialised into ID vectors
//                   (the limit)
//   typed eager     `run_typed_eager`: the edge records decoded for the run,
//                   then the search over the eager store
//   typed cached    `run_typed_eager_cached` with a warm typed payload cache:
//                   the search over the eager store alone
//   typed lazy      `run_typed_parquet_lazy` over the graph loaded
//                   topology-only, reading payload rows from the Parquet
//                   files (warm page cache after the first repeat)
//   stream cached   `stream_typed_eager_cached` drained in batches of 1024
//   stream lazy     `stream_typed_parquet_lazy` drained in batches of 1024
//   legacy          the legacy `WeightedBudget` through the generic engine
//                   over the in-memory graph (the engine's own cost with an
//                   in-memory adapter, for comparison)
//   expr            the same search as a Polars expression kernel
//                   (visit state.spent + edge.weight <= budget, next_state
//                   spent = state.spent + edge.weight, stop dest.id == target)
//   decode          decoding the edge records alone (what `typed eager` adds
//                   to `typed cached`)
//
// --bfs 1 searches breadth-first instead (the hand-coded loop stays
// depth-first: same paths, another order); --row-group sets the rows per
// Parquet row group. A depth-first search announces each node it expands on
// its own, so the lazy store makes one read per expanded node, each decoding
// the row group (up to the requested row) that holds the node's edges; a
// breadth-first search announces whole levels and reads a level's rows at
// once.
//
// Every search is given an interrupt check that never stops it, like the
// searches started from Python.
//
// Each form runs --repeat times; the best time is reported. The closing lines
// give the ratios: typed eager and cached against the hand-coded loop (as
// time ratios and as speed ratios), the
// lazy run against the eager and cached runs (with its requested rows and
// the other payload counters), the streams' overhead over their runs, and
// the expression kernel against the typed cached run. All forms must find
// the same paths.
//
// Build: `make bench` (or cmake -DKORVANE_BUILD_BENCH=ON, target native_bench)
// Run:   build/bench/bench/native_bench [--nodes N] [--edges M] [--starts S] [--depth D]
//                             [--budget B] [--repeat R] [--batch-size N] [--row-group N]
//                             [--bfs 0|1] [--only NAME-PART] [--skip NAME-PART]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <arrow/io/file.h>
#include <parquet/arrow/writer.h>

#include "korvane/dsl/kernel.hpp"
#include "korvane/examples/kernels/budget_edge.hpp"
#include "korvane/examples/kernels/weighted_budget.hpp"
#include "korvane/examples/kernels/weighted_budget_typed.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/traversal/registry/boxed_run_with_state_encoder.hpp"
#include "korvane/traversal/typed/typed_runs.hpp"
#include "bench_support.hpp"

namespace {

using korvane::Result;
using korvane::examples::kernels::BudgetEdge;
using korvane::examples::kernels::WeightedBudgetTyped;
using korvane::graph::Graph;
using korvane::graph::OwnedGraphId;
using korvane::traversal::SearchStats;
using korvane::traversal::algo::RunOptions;
using korvane::traversal::algo::Strategy;
namespace typed = korvane::traversal::typed;

constexpr uint64_t kTarget = 0;

struct Options {
  uint64_t nodes = 1'000'000;
  uint64_t edges = 10'000'000;
  uint64_t starts = 2000;
  uint64_t depth = 4;
  uint64_t budget = 200;
  uint64_t batch_size = 1024;
  uint64_t row_group = 65536;  // rows per Parquet row group
  bool bfs = false;             // breadth-first instead of depth-first
  int repeat = 3;
  std::string only;  // run only the forms whose name contains this text
  std::string skip;  // and not those whose name contains this one
};

Options parse(int argc, char** argv) {
  Options options;
  korvane::bench::read_flags(argc, argv,
                             {{"--nodes", &options.nodes},
                              {"--edges", &options.edges},
                              {"--starts", &options.starts},
                              {"--depth", &options.depth},
                              {"--budget", &options.budget},
                              {"--batch-size", &options.batch_size},
                              {"--row-group", &options.row_group},
                              {"--bfs", &options.bfs},
                              {"--repeat", &options.repeat},
                              {"--only", &options.only},
                              {"--skip", &options.skip}});
  return options;
}

void check(const arrow::Status& status, const char* what) {
  if (!status.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, status.ToString().c_str());
    std::exit(1);
  }
}

template <class T>
T must(Result<T> result, const char* what) {
  if (!result.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(result).value();
}

std::shared_ptr<arrow::Array> u64_array(const std::vector<uint64_t>& values) {
  return korvane::bench::build_array<arrow::UInt64Builder>(values);
}

struct Tables {
  std::shared_ptr<arrow::RecordBatch> nodes;
  std::shared_ptr<arrow::RecordBatch> edges;
};

Tables make_tables(const Options& options) {
  std::mt19937_64 random(42);
  std::vector<uint64_t> node_ids(options.nodes);
  for (uint64_t n = 0; n < options.nodes; ++n) node_ids[n] = n;
  std::vector<uint64_t> edge_ids(options.edges), src(options.edges), dest(options.edges), weight(options.edges);
  for (uint64_t e = 0; e < options.edges; ++e) {
    edge_ids[e] = e;
    src[e] = e * options.nodes / options.edges;
    dest[e] = random() % 64 == 0 ? kTarget : random() % options.nodes;
    weight[e] = 1 + random() % 100;
  }
  Tables tables;
  tables.nodes = arrow::RecordBatch::Make(arrow::schema({arrow::field("id", arrow::uint64())}),
                                          static_cast<int64_t>(options.nodes), {u64_array(node_ids)});
  tables.edges = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", arrow::uint64()), arrow::field("src", arrow::uint64()),
                     arrow::field("dest", arrow::uint64()), arrow::field("weight", arrow::uint64())}),
      static_cast<int64_t>(options.edges), {u64_array(edge_ids), u64_array(src), u64_array(dest), u64_array(weight)});
  return tables;
}

void write_parquet(const std::string& path, const std::shared_ptr<arrow::RecordBatch>& batch, uint64_t row_group) {
  auto table = arrow::Table::FromRecordBatches({batch});
  check(table.status(), "table");
  auto sink = arrow::io::FileOutputStream::Open(path);
  check(sink.status(), "open parquet sink");
  check(parquet::arrow::WriteTable(**table, arrow::default_memory_pool(), *sink, static_cast<int64_t>(row_group)),
        "write parquet");
  check((*sink)->Close(), "close parquet sink");
}

// One form's paths and counters (the statistics of the engine's forms).
struct Outcome : korvane::bench::Outcome {
  SearchStats stats;
};

// The kernel of the hand-coded search (bench_support.hpp): the weight read
// from the raw buffer, the cost saturating, over budget rejected, the target
// stopping the path.
struct BudgetStep {
  const uint64_t* weight;
  uint64_t budget;
  korvane::bench::HandStep operator()(uint64_t spent, uint32_t edge, uint32_t to) const {
    using korvane::bench::HandStep;
    const uint64_t w = weight[edge];
    const uint64_t cost = w > ~uint64_t{0} - spent ? ~uint64_t{0} : spent + w;
    if (cost > budget) return HandStep{HandStep::Reject, spent};
    return HandStep{to == kTarget ? HandStep::Stop : HandStep::Continue, cost};
  }
};

// The cost of a final state given as named fields (one field).
uint64_t cost_of(const korvane::traversal::NamedState& state) {
  const korvane::dsl::Value& value = state.at(0).second;
  return value.is_u64() ? value.u64_value() : static_cast<uint64_t>(value.i64_value());
}

// The outcome of a search result (owned paths, or paths that borrow the
// graph's IDs) with its statistics.
template <class SearchOutput>
Outcome outcome_of(SearchOutput result) {
  Outcome outcome{korvane::bench::outcome_of_output(result, cost_of), result.stats};
  outcome.found = korvane::bench::keep(std::move(result));
  return outcome;
}

Outcome drained(std::unique_ptr<korvane::traversal::stream::NativeBatchStream> stream, uint64_t batch_size) {
  Outcome outcome;
  while (true) {
    auto batch = must(stream->next_batch(batch_size), "stream");
    if (!batch.has_value()) break;
    for (const typed::OwnedGraphPath& path : batch->paths) korvane::bench::add_path(outcome, path, cost_of);
  }
  outcome.stats = stream->stats();
  outcome.evaluated = outcome.stats.evaluated_edges;
  return outcome;
}

// The kernel as Polars expressions, in the JSON that the pinned Polars
// release writes for pl.col("state.spent") + pl.col("edge.weight") <= budget,
// pl.col("state.spent") + pl.col("edge.weight") and pl.col("dest.id") == 0.
std::string visit_json(uint64_t budget) {
  return R"({"BinaryExpr":{"left":{"BinaryExpr":{"left":{"Column":"state.spent"},"op":"Plus","right":{"Column":"edge.weight"}}},"op":"LtEq","right":{"Literal":{"Dyn":{"Int":)" +
         std::to_string(budget) + "}}}}}";
}
constexpr const char* kSpentJson =
    R"({"BinaryExpr":{"left":{"Column":"state.spent"},"op":"Plus","right":{"Column":"edge.weight"}}})";
constexpr const char* kStopJson =
    R"({"BinaryExpr":{"left":{"Column":"dest.id"},"op":"Eq","right":{"Literal":{"Dyn":{"Int":0}}}}})";

Outcome expression_run(const Graph& graph, const korvane::dsl::DslKernel& kernel, RunOptions options) {
  return outcome_of(must(korvane::bench::expression_search(graph, kernel, std::move(options)), "expression search"));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);

  const auto build_start = std::chrono::steady_clock::now();
  const Tables tables = make_tables(options);
  const auto graph = std::make_shared<const Graph>(must(Graph::from_tables(tables.nodes, tables.edges), "graph"));
  char pattern[] = "/tmp/korvane-native-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  typed::ParquetPaths paths{(folder / "nodes.parquet").string(), (folder / "edges.parquet").string()};
  write_parquet(paths.nodes, tables.nodes, options.row_group);
  write_parquet(paths.edges, tables.edges, options.row_group);
  const auto lazy_graph = std::make_shared<const Graph>(must(Graph::from_parquet_topology(paths), "lazy graph"));
  const std::chrono::duration<double> built = std::chrono::steady_clock::now() - build_start;
  std::printf("graph: %llu nodes, %llu edges, built and written in %.2f s; %llu starts, max_depth %llu, budget %llu\n",
              static_cast<unsigned long long>(options.nodes), static_cast<unsigned long long>(options.edges),
              built.count(), static_cast<unsigned long long>(options.starts),
              static_cast<unsigned long long>(options.depth), static_cast<unsigned long long>(options.budget));

  std::vector<uint32_t> starts;
  std::vector<OwnedGraphId> start_ids;
  for (uint64_t s = 0; s < options.starts; ++s) {
    const uint32_t node = static_cast<uint32_t>(1 + (s * 7919) % (options.nodes - 1));
    starts.push_back(node);
    start_ids.emplace_back(uint64_t{node});
  }
  RunOptions run_options;
  run_options.max_depth = options.depth;
  run_options.start_nodes = start_ids;
  run_options.max_visits_per_node = 1;
  run_options.strategy = options.bfs ? Strategy::Bfs : Strategy::Dfs;
  run_options.parallel = false;
  run_options.interrupt = korvane::bench::never_interrupt();
  const WeightedBudgetTyped kernel{"weight", OwnedGraphId(kTarget), options.budget};
  const uint64_t* weight =
      std::static_pointer_cast<arrow::UInt64Array>(graph->repo.edge_payloads()->GetColumnByName("weight"))
          ->raw_values();
  const typed::TypedPayloadCache cache;

  struct Row {
    std::string name;
    double seconds;
    Outcome outcome;
  };
  std::vector<Row> rows;
  auto measure = [&](const std::string& name, const std::function<Outcome()>& run) {
    if (name.find(options.only) == std::string::npos ||
        (!options.skip.empty() && name.find(options.skip) != std::string::npos)) {
      return 0.0;  // not run
    }
    Outcome outcome;
    const double seconds = korvane::bench::timed_row(name, 16, run, options.repeat, outcome);
    rows.push_back(Row{name, seconds, outcome});
    return seconds;
  };

  const double hand = measure("hand", [&] {
    korvane::bench::HandDfs search(*graph, BudgetStep{weight, options.budget}, options.depth);
    return Outcome{search.run(starts), {}};
  });
  const double decode = measure("decode", [&] {
    auto batch = must(typed::project_batch(graph->repo.edge_payloads(), kernel.edge_fields()), "project");
    auto records = must(typed::decode_all<BudgetEdge>(*batch), "decode");
    Outcome outcome;
    outcome.evaluated = records.size();
    return outcome;
  });
  const double eager = measure("typed eager", [&] {
    return outcome_of(must(typed::run_typed_eager(*graph, kernel, run_options), "typed eager"));
  });
  // The first cached run decodes into the cache; the repeats find it there.
  const double cached = measure("typed cached", [&] {
    return outcome_of(must(typed::run_typed_eager_cached(*graph, cache, kernel, run_options), "typed cached"));
  });
  const double lazy = measure("typed lazy", [&] {
    return outcome_of(must(typed::run_typed_parquet_lazy(*lazy_graph, paths, kernel, run_options), "typed lazy"));
  });
  const double stream_cached = measure("stream cached", [&] {
    return drained(must(typed::stream_typed_eager_cached(graph, cache, kernel, run_options), "stream cached"),
                   options.batch_size);
  });
  const double stream_lazy = measure("stream lazy", [&] {
    return drained(must(typed::stream_typed_parquet_lazy(lazy_graph, paths, kernel, run_options), "stream lazy"),
                   options.batch_size);
  });
  const auto legacy_runner = korvane::traversal::registry::boxed_run_with_state_encoder(
      korvane::examples::kernels::WeightedBudget{"weight", OwnedGraphId(kTarget), options.budget});
  const double legacy =
      measure("legacy", [&] { return outcome_of(must(legacy_runner->run(*graph, run_options), "legacy")); });
  const auto expression = must(korvane::dsl::DslKernel::from_polars_json(visit_json(options.budget),
                                                                        {{"spent", kSpentJson}}, kStopJson,
                                                                        {{"spent", korvane::dsl::Value::u64(0)}}),
                               "expression kernel");
  const double expr = measure("expr", [&] { return expression_run(*graph, expression, run_options); });

  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);

  bool consistent = true;
  for (const Row& row : rows) {
    if (row.name == "decode") continue;
    consistent = consistent && row.outcome.paths == rows[0].outcome.paths &&
                 row.outcome.checksum == rows[0].outcome.checksum;
  }
  std::printf("\nall forms found the same paths: %s\n", consistent ? "yes" : "NO");
  // "a / b" to two decimals, or "n/a" when a form was not run (--only).
  auto ratio = [](double a, double b, double minus = 0) {
    if (a <= 0 || b <= 0) return std::string("n/a");
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", a / b - minus);
    return std::string(text);
  };
  std::printf("typed / hand-coded time (target <= 1.5): eager %s (decode %s of it), cached %s; legacy %s\n",
              ratio(eager, hand).c_str(), ratio(decode, hand).c_str(), ratio(cached, hand).c_str(),
              ratio(legacy, hand).c_str());
  std::printf("speed / hand-coded speed (hand-coded time / time, target >= 0.8): typed eager %s, cached %s;"
              " legacy %s\n",
              ratio(hand, eager).c_str(), ratio(hand, cached).c_str(), ratio(hand, legacy).c_str());
  for (const Row& row : rows) {
    if (row.name != "typed lazy") continue;
    const SearchStats& stats = row.outcome.stats;
    std::printf("typed lazy / eager time (target <= 2): %s (/ cached %s); lazy reads: %llu calls, %llu requested"
                " rows, %llu selected rows, %llu row groups; %llu node and %llu edge records materialised\n",
                ratio(lazy, eager).c_str(), ratio(lazy, cached).c_str(),
                static_cast<unsigned long long>(stats.lazy_payload_read_calls),
                static_cast<unsigned long long>(stats.lazy_payload_requested_rows),
                static_cast<unsigned long long>(stats.lazy_payload_selected_rows),
                static_cast<unsigned long long>(stats.lazy_payload_row_groups),
                static_cast<unsigned long long>(stats.materialized_node_payloads),
                static_cast<unsigned long long>(stats.materialized_edge_payloads));
  }
  std::printf("stream overhead at batch_size %llu (stream time / run time - 1, target < 0.10): cached %s, lazy %s\n",
              static_cast<unsigned long long>(options.batch_size), ratio(stream_cached, cached, 1).c_str(),
              ratio(stream_lazy, lazy, 1).c_str());
  std::printf("expression kernel / typed cached time: %s (/ hand-coded %s)\n", ratio(expr, cached).c_str(),
              ratio(expr, hand).c_str());
  return consistent ? 0 : 1;
}
