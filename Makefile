# The two commands a newcomer types: `make run` and `make test`.
BUILD ?= build
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DPAIRPILE_WERROR=ON
endif
JOBS ?= $(shell nproc)

PREFIX ?= /usr/local

# What `make run` needs before the first frame: the game, the local server and its level packs.
# The tests and benchmarks are built by `make test` and `make bench`.
RUN_TARGETS = pairpile pairpile-server packs

.PHONY: all deps configure build run web run-web test soak bench screenshots install package clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	@BUILD=$(BUILD) scripts/run

# The game for the browser (WebAssembly), into $(WEB_BUILD)/; its libraries are built once per folder.
WEB_BUILD ?= build-web
web:
	@JOBS=$(JOBS) scripts/web $(WEB_BUILD)

# The browser build served by the game server on the machine's addresses, for a phone nearby.
run-web: web deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target pairpile-server packs
	@BUILD=$(BUILD) WEB_BUILD=$(WEB_BUILD) scripts/run-web

# $(WEB_BUILD) made where emscripten is installed, before what plays it: $(1) the command, $(2) what
# happens without it.
web_first = if command -v emcc >/dev/null 2>&1; then JOBS=$(JOBS) scripts/web $(WEB_BUILD) \
	  || echo "make $(1): the browser build failed (above); $(2)"; \
	else echo "make $(1): no emscripten (scripts/install-deps --web); no browser build is made"; fi

# Everything the tests need is installed first, from Debian (PostgreSQL and Redis for the
# scale-out tests, emscripten and chromium for the browser tests, a decimal-comma locale); the
# browser tests' playwright-core comes from npm. The browser build is made, then every test runs;
# a test skips only for what this machine could not install, with one line in the summary.
test: build
	@scripts/install-deps --scale-out --web --locale \
	  || echo "make test: some packages could not be installed (above); the tests that need them skip"
	@if command -v emcc >/dev/null 2>&1; then JOBS=$(JOBS) scripts/web $(WEB_BUILD); \
	else echo "make test: no emscripten (scripts/install-deps --web); no browser build is made"; fi
	@scripts/test $(BUILD) $(JOBS)

# The soak player over levels 1-200 for many seeds (scripts/soak says how to change the run).
soak: build
	@scripts/soak $(BUILD)

bench: build
	@$(call web_first,bench,the web benchmark skips)
	@scripts/bench $(BUILD)

# The README's pictures, drawn by the game under Xvfb, into docs/pictures/.
screenshots: build
	@scripts/screenshots $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

package: build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD)
