# The two commands of this project: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 4)
ARGS ?=

.PHONY: run test setup build-release build-debug demo bench

setup:
	@scripts/setup

build-release: setup
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS)

build-debug: setup
	@cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build/debug -j $(JOBS)

demo: build-release
	@[ -f build/demo/.complete ] || { build/release/make_demo_kit build/demo && touch build/demo/.complete; }

# With no ARGS the program starts in the generated demo folder.
run: build-release
ifeq ($(strip $(ARGS)),)
	@$(MAKE) --no-print-directory demo
	@build/release/velko-sampler build/demo
else
	@build/release/velko-sampler $(ARGS)
endif

test: build-debug
	@scripts/test-services start build/debug
	@status=0; cd build/debug && ctest --output-on-failure -j $(JOBS) || status=$$?; \
	  cd ../.. && scripts/test-services stop build/debug; exit $$status

bench: build-release
	@build/release/velko_bench
