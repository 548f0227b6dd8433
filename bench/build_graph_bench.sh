#!/usr/bin/env bash
# Builds bench/graph_bench.cpp into <build dir>/graph_bench against the
# libraries of an existing build folder (default build/h1), e.g.
#   cmake --build build/h1 --target korvane_graph && bench/build_graph_bench.sh build/h1
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build/h1}
PY=.venv/bin/python
PYARROW_INCLUDE=$($PY -c "import pyarrow; print(pyarrow.get_include())")
PYARROW_LIB=$($PY -c "import pyarrow, os; print(os.path.dirname(pyarrow.__file__))")
ABSL_LIBS=$(ls /usr/lib/x86_64-linux-gnu/libabsl_*.so | sed 's|.*/lib\(absl_[a-z0-9_]*\)\.so|-l\1|' | tr '\n' ' ')
g++ -O3 -DNDEBUG -std=c++20 -Isrc -isystem "$PYARROW_INCLUDE" bench/graph_bench.cpp \
  "$BUILD_DIR/libkorvane_graph.a" "$BUILD_DIR/libkorvane_base.a" \
  "$PYARROW_LIB/libarrow.so.2600" -Wl,-rpath,"$PYARROW_LIB" -ltbb $ABSL_LIBS \
  -o "$BUILD_DIR/graph_bench"
echo "built $BUILD_DIR/graph_bench"
