# The two commands of this project: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 4)
ARGS ?=
# The ThreadSanitizer stage of `make test`; `make test TSAN=0` leaves it out
# for a quicker local run.
TSAN ?= 1
# The short fuzzing stage of `make test`; `make test FUZZ=0` leaves it out.
FUZZ ?= 1
# Seconds per target of `make fuzz`, the long campaign.
FUZZ_SECONDS ?= 600

.PHONY: run test setup build-release build-debug build-tsan build-fuzz fuzz demo bench

setup:
	@scripts/setup

build-release: setup
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS)

build-debug: setup
	@cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build/debug -j $(JOBS)

# The race-checking tree: the unit tests under ThreadSanitizer
# (RelWithDebInfo), with the two programs that some of them start, and no
# other target.
build-tsan: setup
	@cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKO_TSAN=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target velko_tests velko-sampler velko-ui-snapshot velko-fake-demucs

# The fuzzing tree: the program's sources under clang 19 with libFuzzer's
# coverage and Address/UB sanitizers, and one target per parser of outside
# input (tests/fuzz), and no other target.
build-fuzz: setup
	@CC=clang-19 CXX=clang++-19 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKO_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target velko_fuzz_targets

# The campaign: each target in turn on all cores for FUZZ_SECONDS, then its
# new inputs minimised into the committed corpus.
fuzz: build-fuzz
	@scripts/fuzz campaign build/fuzz $(FUZZ_SECONDS); status=$$?; scripts/fuzz merge build/fuzz; exit $$status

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

# The unit tests run at full width; the end-to-end tests, which drive the real
# program in tmux against wall-clock waits, then run four at a time; the tests
# that listen to the sound server run last, one at a time. The tests a stage
# fails run once more, alone, right after it, and the stage passes only if
# they all pass then: a test that lost a race with a busy machine gets a
# quiet second run, and is still named in the output. Then, unless FUZZ=0,
# every fuzz target for a short run on its corpus; unless TSAN=0, the unit
# tests once more under ThreadSanitizer: any report fails its test.
test: build-debug
	@scripts/test-services start build/debug
	@status=0; stage() { ctest --output-on-failure "$$@" && return 0; \
	    echo "== The tests above that failed, once more, one at a time =="; \
	    ctest --output-on-failure --rerun-failed; }; \
	  cd build/debug && stage -j $(JOBS) -LE 'device|e2e' || status=$$?; \
	  stage -j 4 -L e2e || status=$$?; \
	  stage -L device || status=$$?; \
	  cd ../.. && scripts/test-services stop build/debug; \
	  if [ "$(FUZZ)" != 0 ]; then \
	    $(MAKE) --no-print-directory build-fuzz && scripts/fuzz short build/fuzz || status=1; \
	  fi; \
	  if [ "$(TSAN)" != 0 ]; then \
	    if $(MAKE) --no-print-directory build-tsan && scripts/test-services start build/tsan; then \
	      (cd build/tsan && ctest --output-on-failure -j $(JOBS) -LE 'device|e2e') || status=$$?; \
	    else status=1; fi; \
	    scripts/test-services stop build/tsan; \
	  fi; exit $$status

bench: build-release
	@build/release/velko_bench

# The drum classifier's model, models/drum_classifier.onnx (committed, and
# built into the program): trained from synthesised drums by
# tools/drum_model/train.py with Debian's python3 and its torch, onnx and
# numpy (setup installs them), and kept only when it passes its held-out
# accuracy and demo-kit gates. Rebuild afterwards to embed the new model.
MODEL_PYTHON ?= /usr/bin/python3
MODEL_BUILD ?= build/release

.PHONY: model
model: setup
	@cmake -S . -B $(MODEL_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(MODEL_BUILD) -j $(JOBS) --target velko-analyze make_demo_kit
	@$(MODEL_PYTHON) tools/drum_model/train.py --analyze $(MODEL_BUILD)/velko-analyze \
	  --demo-kit $(MODEL_BUILD)/make_demo_kit --out models/drum_classifier.onnx
