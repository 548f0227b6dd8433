#!/usr/bin/env bash
# Builds bench/engine_bench.cpp into <build dir>/engine_bench against the
# libraries of an existing build folder (default build/h6), e.g.
#   cmake --build build/h6 --target korvane_traversal && bench/build_engine_bench.sh build/h6
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build/h6}
PY=.venv/bin/python
PYARROW_INCLUDE=$($PY -c "import pyarrow; print(pyarrow.get_include())")
PYARROW_LIB=$($PY -c "import pyarrow, os; print(os.path.dirname(pyarrow.__file__))")
ABSL_LIBS=$(ls /usr/lib/x86_64-linux-gnu/libabsl_*.so | sed 's|.*/lib\(absl_[a-z0-9_]*\)\.so|-l\1|' | tr '\n' ' ')
g++ -O3 -g -DNDEBUG -std=c++20 -Isrc -isystem "$PYARROW_INCLUDE" bench/engine_bench.cpp \
  "$BUILD_DIR/libkorvane_traversal.a" "$BUILD_DIR/libkorvane_dsl.a" "$BUILD_DIR/libkorvane_graph.a" \
  "$BUILD_DIR/libkorvane_base.a" \
  "$PYARROW_LIB/libparquet.so.2600" "$PYARROW_LIB/libarrow.so.2600" -Wl,-rpath,"$PYARROW_LIB" -ltbb $ABSL_LIBS \
  -o "$BUILD_DIR/engine_bench"
echo "built $BUILD_DIR/engine_bench"
