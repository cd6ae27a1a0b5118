# Top-level commands. Each one installs what is missing, configures and builds.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

# The ASan+UBSan runs' settings. intercept_tls_get_addr=0: this toolchain's
# LeakSanitizer misreads the dynamic TLS of a module loaded with dlopen (a
# plug-in's thread-id cache) and crashes in its scan.
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp

.PHONY: all deps build test demo asan tsan bench fuzz fuzz-corpus clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/debug/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/debug -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)

# CMAKE_FLAGS given to an existing build directory reach its cache as well.
build: deps $(BUILD)/debug/CMakeCache.txt
	$(if $(CMAKE_FLAGS),cmake -S . -B $(BUILD)/debug $(CMAKE_FLAGS))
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
	$(ASAN_ENV) \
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

# libFuzzer drivers (clang) under ASan+UBSan and the integer checks of
# fuzz/CMakeLists.txt, sharing FUZZ_SECONDS in three: one that decodes (no
# seeks) and one that seeks, both seeded with the committed audio fixtures
# (the hand-built hostile streams of tests/audio/fixtures/hostile/ among them)
# and given the Ogg and Vorbis header magic as a dictionary, and one that
# builds whole streams field by field from its input. Each starts from its
# corpus committed in fuzz/corpus/ and grows a working copy in
# $(BUILD)/fuzz/corpus/; `make fuzz-corpus` folds that back, minimized.
# FUZZ_JOBS processes run side by side (libFuzzer's fork mode: all cores by
# default). Inputs stay small (FUZZ_MAX_LEN) so that each job gets through
# hundreds a second, and fast inputs are mutated more often than slow ones.
# Findings land in $(BUILD)/fuzz/.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
FUZZ_DECODE_SECONDS ?= $(shell expr $(FUZZ_SECONDS) / 3)
FUZZ_SEEK_SECONDS ?= $(shell expr $(FUZZ_SECONDS) / 3)
FUZZ_STRUCTURE_SECONDS ?= $(shell expr $(FUZZ_SECONDS) - $(FUZZ_DECODE_SECONDS) - $(FUZZ_SEEK_SECONDS))
FUZZ_MAX_LEN ?= 8192
FUZZ_DRIVERS = decode seek structure
fuzz_seeds_decode = tests/audio/fixtures
fuzz_seeds_seek = tests/audio/fixtures
fuzz_seeds_structure =
fuzz_options = -max_len=$(FUZZ_MAX_LEN) -timeout=10 -rss_limit_mb=4096 -entropic_scale_per_exec_time=1 \
  -dict=fuzz/audio.dict
# $(call fuzz_run,DRIVER,SECONDS)
fuzz_run = $(ASAN_ENV) $(BUILD)/fuzz/fuzz/audio_$(1)_fuzz -fork=$(FUZZ_JOBS) -max_total_time=$(2) \
  $(fuzz_options) -artifact_prefix=$(BUILD)/fuzz/$(1)- $(BUILD)/fuzz/corpus/$(1) fuzz/corpus/$(1) $(fuzz_seeds_$(1))
fuzz_build = CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-O1 \
	  -DCMAKE_CXX_FLAGS=-O1 -DQX_SANITIZE=address -DQX_BUILD_FUZZ=ON -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF \
	  $(CMAKE_FLAGS) && cmake --build $(BUILD)/fuzz -j $(JOBS) $(foreach d,$(FUZZ_DRIVERS),--target audio_$(d)_fuzz)
fuzz: deps
	$(fuzz_build)
	for d in $(FUZZ_DRIVERS); do mkdir -p $(BUILD)/fuzz/corpus/$$d fuzz/corpus/$$d; done
	$(call fuzz_run,decode,$(FUZZ_DECODE_SECONDS))
	$(call fuzz_run,seek,$(FUZZ_SEEK_SECONDS))
	$(call fuzz_run,structure,$(FUZZ_STRUCTURE_SECONDS))

# Folds what the fuzz runs found into the committed corpus: for each driver,
# the smallest set of fuzz/corpus/DRIVER and $(BUILD)/fuzz/corpus/DRIVER with
# the same coverage (libFuzzer's merge) replaces fuzz/corpus/DRIVER. To keep
# the repository small, the largest inputs are then left out until each
# driver's corpus is at most FUZZ_CORPUS_KB. Commit the result.
FUZZ_CORPUS_KB ?= 120
fuzz-corpus: deps
	$(fuzz_build)
	for d in $(FUZZ_DRIVERS); do \
	  rm -rf $(BUILD)/fuzz/merged-$$d && mkdir -p $(BUILD)/fuzz/merged-$$d $(BUILD)/fuzz/corpus/$$d fuzz/corpus/$$d && \
	  $(ASAN_ENV) $(BUILD)/fuzz/fuzz/audio_$${d}_fuzz -merge=1 $(fuzz_options) $(BUILD)/fuzz/merged-$$d \
	    fuzz/corpus/$$d $(BUILD)/fuzz/corpus/$$d && \
	  while [ $$(cat $(BUILD)/fuzz/merged-$$d/* | wc -c) -gt $$(($(FUZZ_CORPUS_KB) * 1024)) ]; do \
	    rm -f "$(BUILD)/fuzz/merged-$$d/$$(ls -S $(BUILD)/fuzz/merged-$$d | head -n 1)"; \
	  done && \
	  rm -rf fuzz/corpus/$$d && mv $(BUILD)/fuzz/merged-$$d fuzz/corpus/$$d || exit 1; \
	done

clean:
	rm -rf $(BUILD)
