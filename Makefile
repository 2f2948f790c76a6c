# Two commands do everything on a fresh machine:
#   make run    set up, build and run dravo on the demo game
#   make test   set up, build and run every test (a normal build, then one with
#               AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzzers
#               for a short time when clang is present)
# Other targets: make build, make check (normal build and tests only),
# make sanitize, make fuzz, make bench.

JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 20
DEPS = $(shell tools/setup-deps --print)
SDL3_PREFIX = $(patsubst SDL3_PREFIX=%,%,$(filter SDL3_PREFIX=%,$(DEPS)))
IMGUI_DIR = $(patsubst IMGUI_DIR=%,%,$(filter IMGUI_DIR=%,$(DEPS)))
CMAKE_ARGS = -G Ninja -DCMAKE_PREFIX_PATH=$(SDL3_PREFIX) -DVELMOR_IMGUI_DIR=$(IMGUI_DIR)
export LD_LIBRARY_PATH := $(SDL3_PREFIX)/lib:$(LD_LIBRARY_PATH)
# Tests never need a display or a sound card.
TEST_ENV = SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy

.PHONY: deps build run test check sanitize fuzz bench clean

deps:
	@tools/setup-deps

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/demo && ../bin/dravo DEMO.QAR -WND -RESW800 -RESH600

check: build
	cd $(BUILD) && $(TEST_ENV) ctest -j $(JOBS) --output-on-failure --timeout 300

sanitize: deps
	@cmake -S . -B $(BUILD_ASAN) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=Debug -DVELMOR_SANITIZE=ON -DVELMOR_BENCH=OFF >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && $(TEST_ENV) ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 600

fuzz: deps
	@if command -v clang++ >/dev/null; then \
	  CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DVELMOR_FUZZ=ON -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null && \
	  cmake --build $(BUILD_FUZZ) -j $(JOBS) --target velmor_fuzzers && \
	  tools/run-fuzzers $(BUILD_FUZZ) $(FUZZ_SECONDS); \
	else echo "fuzz: clang++ not found, fuzzers skipped"; fi

test: check sanitize fuzz

bench: build
	@for b in $(BUILD)/*/*_bench $(BUILD)/*/*/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
