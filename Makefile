# korvane: `make demo` and `make test` each do their own set-up (Debian
# packages, .venv, pinned Python packages) and build first.

PY        := .venv/bin/python
BUILD_DIR := build/py
TSAN_DIR  := build/tsan
ASAN_DIR  := build/asan
BENCH_DIR := build/bench
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build cpp-build test cpp-test py-test demo tsan asan bench clean

all: build

setup:
	@bash scripts/setup.sh

# Builds the extension with scikit-build-core into the persistent build/py
# folder and installs the module into .venv. The folder is configured with the
# C++ tests as well, but only the module is built here (all the demo needs).
build: setup
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --disable-pip-version-check \
		--no-build-isolation --no-deps . -Cbuild-dir=$(BUILD_DIR) -Ccmake.define.KORVANE_BUILD_TESTS=ON \
		-Cbuild.targets=_korvane

# Adds the C++ test programs to build/py; they link the libraries that the
# module's build has compiled already.
cpp-build: build
	@PATH="$(CURDIR)/.venv/bin:$$PATH" cmake --build $(BUILD_DIR) -j $(JOBS)

cpp-test: cpp-build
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

# Every C++ test and the Python test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the module built in its own folder. The
# Python interpreter is not instrumented, so for pytest the sanitizer runtime
# is preloaded together with libstdc++ (ASan must find the C++ exception entry
# points at start-up, or the first C++ exception aborts it); leak detection is
# off for that run only, since CPython and the libraries it loads keep memory
# alive at exit by design (the C++ tests run with it); Python objects are
# allocated with malloc, so that the sanitizer sees them too; the stack limit
# is raised, as instrumented frames are larger and a conversion test recurses
# to Python's recursion limit; and pytest leaves the standard error
# descriptor alone, so that a report of the sanitizer reaches the terminal.
ASAN_RUNTIME := $(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libstdc++.so)
asan: setup
	@PATH="$(CURDIR)/.venv/bin:$$PATH" cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKORVANE_BUILD_TESTS=ON -DKORVANE_ASAN=ON -DPython_EXECUTABLE=$(CURDIR)/$(PY) >/dev/null
	@PATH="$(CURDIR)/.venv/bin:$$PATH" cmake --build $(ASAN_DIR) -j $(JOBS)
	@ASAN_OPTIONS="detect_stack_use_after_return=1" UBSAN_OPTIONS="print_stacktrace=1" \
		PATH="$(CURDIR)/.venv/bin:$$PATH" ctest --test-dir $(ASAN_DIR) -j $(JOBS) --output-on-failure
	@ulimit -s 262144 && LD_PRELOAD="$(ASAN_RUNTIME)" ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="print_stacktrace=1" \
		PYTHONMALLOC=malloc KORVANE_MODULE_DIR=$(CURDIR)/$(ASAN_DIR) \
		$(PY) -m pytest -q -p no:cacheprovider --capture=sys tests/python

# Benchmarks (run by hand; they print timings and ratios, they assert nothing).
bench: build
	@PATH="$(CURDIR)/.venv/bin:$$PATH" cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DKORVANE_BUILD_BENCH=ON -DPython_EXECUTABLE=$(CURDIR)/$(PY) >/dev/null
	@PATH="$(CURDIR)/.venv/bin:$$PATH" cmake --build $(BENCH_DIR) -j $(JOBS) --target graph_bench engine_bench target_search_bench native_bench path_memory_bench
	$(BENCH_DIR)/bench/graph_bench
	$(BENCH_DIR)/bench/engine_bench
	$(BENCH_DIR)/bench/target_search_bench
	$(BENCH_DIR)/bench/native_bench
	$(BENCH_DIR)/bench/path_memory_bench --kernel native
	$(BENCH_DIR)/bench/path_memory_bench --kernel expr
	$(PY) bench/graph_bench.py
	$(PY) bench/path_enum_bench.py
	$(PY) bench/path_memory_bench.py
	$(PY) bench/target_search_bench.py
	$(PY) bench/parquet_bench.py

clean:
	rm -rf build
