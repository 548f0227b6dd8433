// Graph storage benchmark (run by hand, not part of the tests).
//
// Generates a directed graph with power-law degrees (default 1M nodes, 10M
// edges) as Arrow nodes/edges tables, in three ID variants:
//   dense  node IDs 0..n-1 and edge IDs 0..m-1 in row order
//   u64    scattered unique u64 IDs (a bijective 64-bit mix of the row)
//   str    the decimal text of the u64 variant's IDs
// or loads a pair of Arrow IPC files (`--ipc DIR` reads DIR/nodes.arrow and
// DIR/edges.arrow, as written by `bench/graph_bench.py --dump-ipc DIR`), and
// times: construction from the tables (and, within it, the bounds check of
// every column's offsets and views), breadth-first walk from the hub,
// shortest path from the hub to the last node of that walk, weakly connected
// components (first call, which builds the reverse index, and a warm call)
// and the degree vectors.
//
// Build: `make bench` (or cmake -DKORVANE_BUILD_BENCH=ON, target graph_bench)
// Run:   build/bench/bench/graph_bench [--nodes N] [--edges M] [--variant dense|u64|str|all]
//                             [--threads T] [--repeat R] [--ipc DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <arrow/io/file.h>
#include <arrow/ipc/reader.h>

#include "korvane/arrow/bounds.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/pool.hpp"

namespace {

using korvane::graph::Graph;
using korvane::graph::OwnedGraphId;
using Batch = std::shared_ptr<arrow::RecordBatch>;

struct Options {
  size_t nodes = 1'000'000;
  size_t edges = 10'000'000;
  std::string variant = "all";
  size_t threads = 0;
  int repeat = 3;
  std::string ipc_dir;
};

// MurmurHash3's finaliser, as in graph_gen.py: the generated IDs must stay
// those of the Python generator, whatever hash the library's own duplicate
// check uses, so this copy is deliberately the benchmark's own.
uint64_t mix64(uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return key;
}

template <class T>
T ok_or_die(arrow::Result<T> result) {
  if (!result.ok()) {
    std::fprintf(stderr, "arrow: %s\n", result.status().ToString().c_str());
    std::exit(1);
  }
  return std::move(result).ValueOrDie();
}

std::shared_ptr<arrow::Array> u64_array(const std::vector<uint64_t>& values) {
  arrow::UInt64Builder builder;
  (void)builder.AppendValues(values);
  return ok_or_die(builder.Finish());
}

std::shared_ptr<arrow::Array> text_array(const std::vector<uint64_t>& values) {
  arrow::StringBuilder builder;
  for (const uint64_t value : values) (void)builder.Append(std::to_string(value));
  return ok_or_die(builder.Finish());
}

struct Tables {
  Batch nodes;
  Batch edges;
  uint64_t hub_row = 0;  // the node with the most out-edges (by construction)
};

// Power-law degrees: an edge's source has rank floor(n * u^3) and its
// destination rank floor(n * v^2) (u, v uniform), so low ranks collect most
// edges; ranks are scattered over the rows by a random permutation.
Tables generate(const Options& options, const std::string& variant) {
  std::mt19937_64 rng(42);
  const size_t n = options.nodes;
  const size_t m = options.edges;
  std::vector<uint64_t> row_of_rank(n);
  std::iota(row_of_rank.begin(), row_of_rank.end(), 0);
  std::shuffle(row_of_rank.begin(), row_of_rank.end(), rng);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<uint64_t> src(m), dest(m);
  for (size_t edge = 0; edge < m; ++edge) {
    const double u = uniform(rng);
    const double v = uniform(rng);
    src[edge] = row_of_rank[std::min(n - 1, static_cast<size_t>(static_cast<double>(n) * u * u * u))];
    dest[edge] = row_of_rank[std::min(n - 1, static_cast<size_t>(static_cast<double>(n) * v * v))];
  }
  std::vector<uint64_t> node_ids(n), edge_ids(m);
  std::iota(node_ids.begin(), node_ids.end(), 0);
  std::iota(edge_ids.begin(), edge_ids.end(), 0);
  if (variant != "dense") {
    for (auto& id : node_ids) id = mix64(id);
    for (auto& id : edge_ids) id = mix64(id);
    for (auto& id : src) id = node_ids[id];
    for (auto& id : dest) id = node_ids[id];
  }
  const auto column = variant == "str" ? text_array : u64_array;
  Tables tables;
  tables.nodes = arrow::RecordBatch::Make(arrow::schema({arrow::field("id", column(node_ids)->type())}),
                                          static_cast<int64_t>(n), {column(node_ids)});
  auto id_type = tables.nodes->column(0)->type();
  tables.edges = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", id_type), arrow::field("src", id_type), arrow::field("dest", id_type)}),
      static_cast<int64_t>(m), {column(edge_ids), column(src), column(dest)});
  tables.hub_row = row_of_rank[0];
  return tables;
}

Batch read_ipc(const std::string& path) {
  auto file = ok_or_die(arrow::io::ReadableFile::Open(path));
  auto reader = ok_or_die(arrow::ipc::RecordBatchFileReader::Open(file));
  std::vector<Batch> batches;
  for (int index = 0; index < reader->num_record_batches(); ++index) {
    batches.push_back(ok_or_die(reader->ReadRecordBatch(index)));
  }
  if (batches.size() == 1) return batches[0];
  auto table = ok_or_die(arrow::Table::FromRecordBatches(batches));
  return ok_or_die(table->CombineChunksToBatch());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of `repeat` runs, in milliseconds.
double time_ms(int repeat, const std::function<void()>& body) {
  double best = 1e300;
  for (int run = 0; run < repeat; ++run) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, seconds_since(start) * 1000.0);
  }
  return best;
}

Graph build(const Tables& tables) {
  auto built = Graph::from_tables(tables.nodes, tables.edges);
  if (!built.ok()) {
    std::fprintf(stderr, "build failed: %s\n", built.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(built).value();
}

void run_variant(const Options& options, const std::string& label, const Tables& tables) {
  std::printf("\n== %s: %lld nodes, %lld edges, %zu pool threads ==\n", label.c_str(),
              static_cast<long long>(tables.nodes->num_rows()), static_cast<long long>(tables.edges->num_rows()),
              korvane::pool::thread_count());
  const double build_ms = time_ms(options.repeat, [&] { (void)build(tables); });
  std::printf("%-44s %10.1f ms\n", "construction (from_tables)", build_ms);
  // The part of construction that checks the offsets and views of every
  // column (korvane::arrow::validate_bounds), as a share of the whole.
  const double bounds_ms = time_ms(options.repeat, [&] {
    for (const auto& batch : {tables.nodes, tables.edges}) {
      for (const auto& column : batch->columns()) {
        if (!korvane::arrow::validate_bounds(*column).ok()) std::exit(1);
      }
    }
  });
  std::printf("%-44s %10.1f ms    %.1f%% of construction\n", "  of which the bounds check of all columns", bounds_ms,
              100.0 * bounds_ms / build_ms);

  Graph graph = build(tables);
  // The hub: the node with the highest out-degree.
  uint32_t hub = tables.hub_row;
  if (!options.ipc_dir.empty()) {
    const auto& offsets = graph.repo.offsets();
    for (uint32_t node = 0; node < graph.repo.node_count(); ++node) {
      if (offsets[node + 1] - offsets[node] > offsets[hub + 1] - offsets[hub]) hub = node;
    }
  }
  const OwnedGraphId hub_id(*graph.repo.external_node(hub));
  std::printf("%-44s %10s    out-degree %u\n", ("hub " + hub_id.display()).c_str(), "",
              graph.repo.offsets()[hub + 1] - graph.repo.offsets()[hub]);

  size_t reached = 0;
  const double walk_ms = time_ms(options.repeat, [&] { reached = graph.walk_breadth_first(hub, std::nullopt).size(); });
  std::printf("%-44s %10.1f ms    %zu nodes\n", "bfs walk from hub (internal)", walk_ms, reached);
  const double bfs_ms = time_ms(options.repeat, [&] { reached = graph.bfs(hub_id, std::nullopt)->size(); });
  std::printf("%-44s %10.1f ms\n", "bfs from hub (generic, external IDs)", bfs_ms);
  if (hub_id.is_u64()) {
    const double bfs_u64_ms = time_ms(options.repeat, [&] { reached = (*graph.bfs_u64(hub_id.as_u64(), std::nullopt))->size(); });
    std::printf("%-44s %10.1f ms\n", "bfs_u64 from hub", bfs_u64_ms);
  }

  const uint32_t far = graph.walk_breadth_first(hub, std::nullopt).back();
  const OwnedGraphId far_id(*graph.repo.external_node(far));
  size_t path_length = 0;
  const double path_ms = time_ms(options.repeat, [&] { path_length = (*graph.shortest_path(hub_id, far_id))->size(); });
  std::printf("%-44s %10.1f ms    %zu nodes on the path\n", "shortest path hub -> last bfs node", path_ms, path_length);

  {
    Graph fresh = build(tables);
    const auto start = std::chrono::steady_clock::now();
    const size_t count = hub_id.is_u64() ? fresh.weakly_connected_components_u64()->size()
                                         : fresh.weakly_connected_components().size();
    std::printf("%-44s %10.1f ms    %zu components\n", "wcc, first call (builds reverse index)",
                seconds_since(start) * 1000.0, count);
  }
  const double wcc_ms = time_ms(options.repeat, [&] {
    if (hub_id.is_u64()) {
      (void)graph.weakly_connected_components_u64();
    } else {
      (void)graph.weakly_connected_components();
    }
  });
  std::printf("%-44s %10.1f ms\n", "wcc, warm", wcc_ms);

  {
    Graph fresh = build(tables);
    const auto start = std::chrono::steady_clock::now();
    (void)fresh.repo.degrees();
    const double total_ms = seconds_since(start) * 1000.0;
    const auto out_start = std::chrono::steady_clock::now();
    (void)fresh.repo.out_degrees();
    (void)fresh.repo.in_degrees();
    std::printf("%-44s %10.1f ms\n", "degrees, first call (builds reverse index)", total_ms);
    std::printf("%-44s %10.1f ms\n", "out + in degrees after that", seconds_since(out_start) * 1000.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string flag = argv[index];
    const std::string value = argv[index + 1];
    if (flag == "--nodes") options.nodes = std::stoull(value);
    else if (flag == "--edges") options.edges = std::stoull(value);
    else if (flag == "--variant") options.variant = value;
    else if (flag == "--threads") options.threads = std::stoull(value);
    else if (flag == "--repeat") options.repeat = std::stoi(value);
    else if (flag == "--ipc") options.ipc_dir = value;
    else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  if (options.threads > 0) korvane::pool::build_global(options.threads);

  if (!options.ipc_dir.empty()) {
    Tables tables;
    tables.nodes = read_ipc(options.ipc_dir + "/nodes.arrow");
    tables.edges = read_ipc(options.ipc_dir + "/edges.arrow");
    run_variant(options, "ipc " + options.ipc_dir, tables);
    return 0;
  }
  for (const std::string variant : {"dense", "u64", "str"}) {
    if (options.variant != "all" && options.variant != variant) continue;
    const auto start = std::chrono::steady_clock::now();
    const Tables tables = generate(options, variant);
    std::printf("\n(generated %s tables in %.1f s)", variant.c_str(), seconds_since(start));
    run_variant(options, variant, tables);
  }
  return 0;
}
