# Top-level commands. Each one installs what is missing, configures and builds.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps build test demo asan tsan bench fuzz clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/debug/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/debug -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)

build: deps $(BUILD)/debug/CMakeCache.txt
	cmake --build $(BUILD)/debug -j $(JOBS)

test: build
	ctest --test-dir $(BUILD)/debug --output-on-failure -j $(JOBS)

# Builds only the demo host and its plug-ins; DEMO_ARGS go to qxhost (see README).
demo: deps $(BUILD)/debug/CMakeCache.txt
	cmake --build $(BUILD)/debug -j $(JOBS) --target qxhost
	$(BUILD)/debug/host/qxhost $(DEMO_ARGS)

asan: deps
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=address -DQX_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	ctest --test-dir $(BUILD)/asan --output-on-failure -j $(JOBS)

# Only the concurrency suites: ThreadSanitizer is slow and they are what it checks.
tsan: deps
	cmake -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=thread -DQX_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)/tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	ctest --test-dir $(BUILD)/tsan --output-on-failure -j $(JOBS) -R Concurrency

bench: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)/release -j $(JOBS)
	@for b in $(BUILD)/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD)
