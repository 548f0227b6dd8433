"""korvane demo: a small delivery network searched with a Polars-defined kernel.

Builds a generated property graph with string IDs (places with a type,
roads with a weight and a cost) as Arrow tables, then:
  1. finds routes from the warehouse to depots, following only light roads,
     adding up the cost along the way and stopping at the first depot;
  2. prints each route (places, roads, final state) and the search counters;
  3. shows the classic graph methods: a breadth-first walk, a shortest path
     and the number of weakly connected components;
  4. runs the built-in native kernel `weighted_budget` (routes to one depot
     whose summed road cost stays within a budget), once to completion and
     once as a stream of small batches;
  5. writes the network to two Parquet files and loads it back, eagerly (every
     column) and lazily (topology only, payload tables filled afterwards with
     `set_payloads` from just the columns the kernel reads), and runs the same
     search on both; the native kernel searches the lazy graph straight from
     its files.

Run with `make demo`.
"""

import os
import random
import tempfile

import polars as pl
import pyarrow as pa
import pyarrow.parquet as pq

import _korvane

PLACE_COUNT = 40
ROADS_PER_PLACE = 3
WEIGHT_LIMIT = 0.8
COST_BUDGET = 30.0


def network_tables(seed=11):
    """Places p00..p39 (p00 the warehouse, every seventh place a depot) and random roads."""
    rng = random.Random(seed)
    places = [f"p{index:02d}" for index in range(PLACE_COUNT)]
    types = ["warehouse"] + ["depot" if index % 7 == 0 else "shop" for index in range(1, PLACE_COUNT)]
    sources, targets = [], []
    for index, place in enumerate(places):
        for target in rng.sample(range(PLACE_COUNT), ROADS_PER_PLACE):
            if target != index:
                sources.append(place)
                targets.append(places[target])
    nodes = pa.table({"id": places, "type": types})
    edges = pa.table(
        {
            "id": [f"r{index:03d}" for index in range(len(sources))],
            "src": sources,
            "dest": targets,
            "weight": pa.array([round(rng.random(), 2) for _ in sources], pa.float64()),
            "cost": pa.array([rng.randint(1, 12) for _ in sources], pa.int64()),
        }
    )
    return nodes, edges


def delivery_kernel():
    """Follow light roads within the budget, add up the cost, stop at a depot."""
    return _korvane.Kernel(
        visit=(pl.col("edge.weight") < WEIGHT_LIMIT) & (pl.col("state.cost") + pl.col("edge.cost") <= COST_BUDGET),
        next_state={
            "cost": pl.col("state.cost") + pl.col("edge.cost"),
            "hops": pl.col("state.hops") + 1,
        },
        stop=pl.col("dest.type") == "depot",
        initial_state={"cost": 0, "hops": 0},
    )


def routes(graph):
    """The delivery routes as (places, roads) pairs."""
    traversal = _korvane.Traversal(delivery_kernel(), ["p00"], max_depth=4, max_paths=8, strategy="dfs")
    return [(path.nodes, path.edges) for path in graph.search(traversal).paths]


NATIVE_BUDGET = 25
DEMO_DEPOT = "p28"


def budget_params(depot):
    """weighted_budget's parameters: the edge column to add up, the budget and the target node."""
    return {"weight_col": "cost", "budget": NATIVE_BUDGET, "target": depot}


def native_kernel(network, depot):
    """weighted_budget run to completion, then streamed in batches of two routes."""
    print(f"\nnative kernel weighted_budget: routes p00 -> {depot} with summed cost <= {NATIVE_BUDGET}:")
    result = network.search_kernel("weighted_budget", budget_params(depot), ["p00"], max_depth=4, max_paths=6)
    for path in result.paths:
        print(f"  {' -> '.join(path.nodes)}  {path.state}")
    print(f"  ({result.stats.evaluated_edges} roads evaluated)")

    print("the same search as a stream, two routes per batch:")
    with network.search_kernel_batches(
        "weighted_budget", budget_params(depot), ["p00"], max_depth=4, max_paths=6, batch_size=2
    ) as stream:
        for number, batch in enumerate(stream, 1):
            spent = [state["spent"] for _, _, state, _ in batch]
            print(f"  batch {number}: {len(batch)} routes, costs {spent}; routes so far {stream.stats.stopped_paths}")


def parquet_round_trip(nodes, edges, expected):
    """Writes the network as Parquet files and searches it loaded eagerly and lazily."""
    print("\nthe same network from Parquet files:")
    with tempfile.TemporaryDirectory() as folder:
        nodes_path = os.path.join(folder, "places.parquet")
        edges_path = os.path.join(folder, "roads.parquet")
        pq.write_table(nodes, nodes_path, row_group_size=16)
        pq.write_table(edges, edges_path, row_group_size=32)

        eager = _korvane.Graph.from_parquet(nodes_path, edges_path)
        print(f"  eager: {eager.node_count} places, {eager.edge_count} roads, same routes: {routes(eager) == expected}")

        lazy = _korvane.Graph.from_parquet(nodes_path, edges_path, payloads="lazy")
        native = lazy.search_kernel("weighted_budget", budget_params(DEMO_DEPOT), ["p00"], max_depth=4)
        stats = native.stats
        print(
            f"  lazy: weighted_budget read {stats.lazy_payload_requested_rows} road rows from the file in "
            f"{stats.lazy_payload_read_calls} reads ({stats.lazy_payload_row_groups} row groups), "
            f"{len(native.paths)} routes"
        )
        try:
            routes(lazy)
        except RuntimeError as error:
            print(f"  lazy: topology only, so the kernel cannot bind yet ({error})")
        lazy.set_payloads(nodes.select(["type"]), edges.select(["weight", "cost"]))
        print(f"  lazy after set_payloads(type; weight, cost): same routes: {routes(lazy) == expected}")


def main():
    nodes, edges = network_tables()
    network = _korvane.Graph(nodes, edges)
    print(f"network: {network.node_count} places, {network.edge_count} roads")

    traversal = _korvane.Traversal(
        delivery_kernel(), ["p00"], max_depth=4, max_paths=8, strategy="dfs", intermediate_states=True
    )
    result = network.search(traversal)

    print(f"\nroutes from the warehouse p00 to a depot (weight < {WEIGHT_LIMIT}, cost <= {COST_BUDGET:g}):")
    for number, path in enumerate(result.paths, 1):
        costs = " -> ".join(str(state["cost"]) for state in path.intermediate_states)
        print(f"  {number}. {' -> '.join(path.nodes)}")
        print(f"     roads {', '.join(path.edges)}; final state {path.state}; cost along the way {costs}")

    stats = result.stats
    print("\nsearch counters:")
    for name in (
        "start_nodes",
        "evaluated_edges",
        "accepted_edges",
        "rejected_edges",
        "skipped_revisits",
        "stopped_paths",
        "max_depth",
    ):
        print(f"  {name:<17} {getattr(stats, name)}")

    print("\ngraph methods:")
    print(f"  breadth-first walk from p00, 2 steps: {network.bfs('p00', max_depth=2)}")
    depot = result.paths[-1].nodes[-1] if result.paths else "p07"
    print(f"  fewest-roads path p00 -> {depot}: {network.shortest_path('p00', depot)}")
    print(f"  weakly connected components: {len(network.weakly_connected_components())}")

    native_kernel(network, DEMO_DEPOT)

    parquet_round_trip(nodes, edges, routes(network))


if __name__ == "__main__":
    main()
