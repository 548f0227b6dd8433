# korvane: `make demo` and `make test` each do their own set-up (Debian
# packages, .venv, pinned Python packages) and build first.

PY        := .venv/bin/python
BUILD_DIR := build/py
TSAN_DIR  := build/tsan
BENCH_DIR := build/bench
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build test cpp-test py-test demo tsan bench clean

all: build

setup:
	@bash scripts/setup.sh

# Builds the extension (and the C++ tests) with scikit-build-core into the
# persistent build/py folder and installs the module into .venv.
build: setup
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --disable-pip-version-check \
		--no-build-isolation --no-deps . -Cbuild-dir=$(BUILD_DIR) -Ccmake.define.KORVANE_BUILD_TESTS=ON

cpp-test: build
	@PATH="$(CURDIR)/.venv/bin:$$PATH" ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure

py-test: build
	@$(PY) -m pytest -q tests/python

test: cpp-test py-test

demo: build
	@$(PY) scripts/demo.py

# The parallel code's C++ tests (one-time cells, graph construction, search
# engine, native kernels and streams) under ThreadSanitizer, in their own
# build folder.
tsan: setup
	@PATH="$(CURDIR)/.venv/bin:$$PATH" cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKORVANE_BUILD_TESTS=ON -DKORVANE_TSAN=ON -DPython_EXECUTABLE=$(CURDIR)/$(PY) >/dev/null
	@PATH="$(CURDIR)/.venv/bin:$$PATH" cmake --build $(TSAN_DIR) -j $(JOBS) --target test_base test_graph test_traversal
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(TSAN_DIR)/tests/cpp/test_base --gtest_filter='OnceCell.*'
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(TSAN_DIR)/tests/cpp/test_graph
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(TSAN_DIR)/tests/cpp/test_traversal

# Benchmarks (run by hand; they print timings and ratios, they assert nothing).
bench: build
	@PATH="$(CURDIR)/.venv/bin:$$PATH" cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DKORVANE_BUILD_BENCH=ON -DPython_EXECUTABLE=$(CURDIR)/$(PY) >/dev/null
	@PATH="$(CURDIR)/.venv/bin:$$PATH" cmake --build $(BENCH_DIR) -j $(JOBS) --target graph_bench engine_bench native_bench
	$(BENCH_DIR)/bench/graph_bench
	$(BENCH_DIR)/bench/engine_bench
	$(BENCH_DIR)/bench/native_bench
	$(PY) bench/graph_bench.py
	$(PY) bench/path_enum_bench.py
	$(PY) bench/parquet_bench.py

clean:
	rm -rf build
