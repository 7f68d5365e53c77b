# `./build.sh demo` and `./build.sh test` are the front door on a fresh machine:
# they install make and the rest of the build's tools when missing, then run
# `make demo` or `make test`, which install what else is missing, configure,
# build and run. `make demo` builds only the demo and what it runs on (the
# libraries and the module files); `make test` builds the rest (test programs,
# examples, benchmarks) and runs every test.
BUILD_DIR ?= build/release
ASAN_DIR  ?= build/asan
TSAN_DIR  ?= build/tsan
FUZZ_DIR  ?= build/fuzz
# Seconds of fuzzing per harness in `make fuzz`.
FUZZ_SECONDS ?= 60
FUZZERS   := gemm_tuning_file gemv_tuning_file attribute_setters
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build demo test asan-test tsan-test fuzz bench install clean ci-cost

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

configure: $(BUILD_DIR)/build.ninja

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: deps configure
	cmake --build $(BUILD_DIR) --target demo -j $(JOBS)
	$(BUILD_DIR)/bin/demo

test: build
	bash scripts/run-tests.sh $(BUILD_DIR) ctest --output-on-failure -j $(JOBS) --timeout 600

asan-test: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_SANITIZE=ON -DZQ_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 bash scripts/run-tests.sh $(ASAN_DIR) ctest --output-on-failure -j $(JOBS) --timeout 900 \
	  $(ASAN_CTEST_ARGS)

# The tests under ThreadSanitizer. The system's oneTBB is not instrumented: the
# platform marks the order of its own hand-offs to the pool for the tool
# (platform/include/zq_pool_handoff.h), and the suppressions (tests/tsan.supp)
# cover oneTBB's internal accesses, nothing else.
tsan-test: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_TSAN=ON -DZQ_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
	  bash scripts/run-tests.sh $(TSAN_DIR) ctest --output-on-failure -j $(JOBS) --timeout 900 $(TSAN_CTEST_ARGS)

# The libFuzzer harnesses (tests/fuzz), built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, each run for FUZZ_SECONDS from its seed corpus.
# New inputs go to $(FUZZ_DIR)/corpus, findings to $(FUZZ_DIR)/findings.
fuzz:
	@bash scripts/install-fuzz-deps.sh
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_SANITIZE=ON \
	  -DZQ_FUZZ=ON -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_DIR) --target fuzzers -j $(JOBS)
	@set -e; for f in $(FUZZERS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$f $(FUZZ_DIR)/findings; \
	  echo "fuzz: $$f for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_DIR)/bin/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/findings/$$f- $(FUZZ_DIR)/corpus/$$f tests/fuzz/corpus/$$f; \
	done

# CPU seconds of .ci/run from a cold cache, per area and per unit (README: Build budget).
ci-cost: deps
	JOBS=$(JOBS) bash scripts/ci-cost.sh

bench: build
	cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@for b in $(BUILD_DIR)/bin/bench_*; do [ -x "$$b" ] && "$$b" || true; done

install: build
	cmake --install $(BUILD_DIR) $(if $(PREFIX),--prefix $(PREFIX),)

clean:
	rm -rf build
