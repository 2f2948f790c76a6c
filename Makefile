# Two commands do everything on a fresh machine:
#   make run    set up, build and run dravo on the demo game
#   make test   set up, build and run every test (a normal build, then one with
#               AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzzers
#               for a short time when clang is present), and print how long each
#               phase took
# Other targets: make build, make check (normal build and tests only),
# make sanitize, make fuzz, make bench.

JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_ASAN ?= build-asan
# The processor-seconds the fuzzers share, split evenly (tools/run-fuzzers).
FUZZ_SECONDS ?= 136
DEPS = $(shell tools/setup-deps --print)
SDL3_PREFIX = $(patsubst SDL3_PREFIX=%,%,$(filter SDL3_PREFIX=%,$(DEPS)))
IMGUI_DIR = $(patsubst IMGUI_DIR=%,%,$(filter IMGUI_DIR=%,$(DEPS)))
CMAKE_ARGS = -G Ninja -DCMAKE_PREFIX_PATH=$(SDL3_PREFIX) -DVELMOR_IMGUI_DIR=$(IMGUI_DIR)
export LD_LIBRARY_PATH := $(SDL3_PREFIX)/lib:$(LD_LIBRARY_PATH)
# Tests never need a display or a sound card.
TEST_ENV = SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy
# The leak checker's own record of threads' dynamic TLS blocks is kept off:
# its guess at a block's bounds (a layout of older C libraries) misreads a
# heap chunk's header on this one and it crashes scanning there at exit. The
# blocks are heap blocks, so they are still scanned as such.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1
# With clang the sanitizer build holds the fuzzers too: its objects carry the
# fuzzers' coverage beside the two sanitizers, so they are compiled once.
HAVE_CLANG := $(shell command -v clang >/dev/null 2>&1 && command -v clang++ >/dev/null 2>&1 && echo yes)
ifeq ($(HAVE_CLANG),yes)
SANITIZE_ARGS = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMOR_FUZZ=ON
endif
CONFIGURE_ASAN = cmake -S . -B $(BUILD_ASAN) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=Debug -DVELMOR_SANITIZE=ON \
  -DVELMOR_BENCH=OFF $(SANITIZE_ARGS) >/dev/null
# `make test` names a log here; each phase adds its times to it.
PHASE_LOG ?= /dev/null
PHASE = tools/phase $(PHASE_LOG)

.PHONY: deps build run test check sanitize fuzz bench clean

deps:
	@$(PHASE) set-up tools/setup-deps

build: deps
	@$(PHASE) build sh -c 'cmake -S . -B $(BUILD) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && \
	  cmake --build $(BUILD) -j $(JOBS)'

run: build
	cd $(BUILD)/demo && ../bin/dravo DEMO.QAR -WND -RESW800 -RESH600

check: build
	@$(PHASE) tests env $(TEST_ENV) tools/run-tests $(BUILD) $(JOBS) 300

sanitize: deps
	@$(PHASE) "sanitizer build" sh -c '$(CONFIGURE_ASAN) && cmake --build $(BUILD_ASAN) -j $(JOBS)'
	@$(PHASE) "sanitizer tests" env $(TEST_ENV) $(SANITIZER_ENV) tools/run-tests $(BUILD_ASAN) $(JOBS) 600

fuzz: deps
	@if [ "$(HAVE_CLANG)" = yes ]; then \
	  $(PHASE) "fuzzer build" sh -c '$(CONFIGURE_ASAN) && cmake --build $(BUILD_ASAN) -j $(JOBS) --target velmor_fuzzers' && \
	  $(PHASE) fuzzers tools/run-fuzzers $(BUILD_ASAN) $(FUZZ_SECONDS) $(JOBS); \
	else echo "fuzz: clang++ not found, fuzzers skipped"; fi

test:
	@mkdir -p $(BUILD) && rm -f $(BUILD)/phase-times
	@$(MAKE) --no-print-directory check sanitize fuzz PHASE_LOG=$(abspath $(BUILD))/phase-times; \
	  status=$$?; echo "make test: phase times (JOBS=$(JOBS))"; tools/phase $(BUILD)/phase-times; \
	  for b in $(BUILD) $(BUILD_ASAN); do [ -s $$b/slowest-tests ] && { echo "make test: the slowest tests of $$b"; cat $$b/slowest-tests; }; done; \
	  exit $$status

bench: build
	@for b in $(BUILD)/*/*_bench $(BUILD)/*/*/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
