# korvane: `make demo` and `make test` each do their own set-up (Debian
# packages, .venv, pinned Python packages) and build first.

PY        := .venv/bin/python
BUILD_DIR := build/py
TSAN_DIR  := build/tsan
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build test cpp-test py-test demo tsan bench clean

all: build

setup:
	@bash scripts/setup.sh

# Builds the extension (and the C++ tests) with scikit-build-core into the
# persistent build/py folder and installs the module into .venv.
build: setup
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --disable-pip-version-check \
		--no-build-isolation --no-deps . -Ccmake.define.KORVANE_BUILD_TESTS=ON

cpp-test: build
	@PATH="$(CURDIR)/.venv/bin:$$PATH" ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure

py-test: build
	@$(PY) -m pytest -q tests/python

test: cpp-test py-test

demo: build
	@$(PY) scripts/demo.py

# The engine's C++ tests under ThreadSanitizer, in their own build folder.
tsan: setup
	@PATH="$(CURDIR)/.venv/bin:$$PATH" cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKORVANE_BUILD_TESTS=ON -DKORVANE_TSAN=ON -DPython_EXECUTABLE=$(CURDIR)/$(PY) >/dev/null
	@PATH="$(CURDIR)/.venv/bin:$$PATH" cmake --build $(TSAN_DIR) -j $(JOBS) --target test_traversal
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(TSAN_DIR)/tests/cpp/test_traversal

bench: build
	@$(PY) bench/run_all.py

clean:
	rm -rf build
