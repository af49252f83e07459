# Kestrune: `make run` starts the program, `make test` runs every test.
# Both first install what the machine lacks (scripts/setup.sh).
# `make sanitize` runs every test under AddressSanitizer and UndefinedBehaviorSanitizer in a build
# directory of its own; `make sanitize SANITIZER=thread` under ThreadSanitizer.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
FUZZ_DIR ?= build-fuzz
PACKAGE_DIR ?= build-package
FUZZ_SECONDS ?= 60
CMAKE ?= cmake
SANITIZER ?= address
SANITIZE_DIR ?= $(BUILD_DIR)-$(if $(filter thread,$(SANITIZER)),tsan,asan)
ifneq ($(filter sanitize,$(MAKECMDGOALS)),)
  ifeq ($(filter address thread,$(SANITIZER)),)
    $(error SANITIZER is address or thread, not '$(SANITIZER)')
  endif
endif

.PHONY: all setup configure build run test sanitize bench fuzz package format clean

all: build

setup:
	@./scripts/setup.sh

# Configuring again is cheap and picks up libraries added since the last build.
configure: setup
	@$(CMAKE) -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@$(CMAKE) --build $(BUILD_DIR)

run: build
	@./scripts/run.sh $(BUILD_DIR)

test: build
	@./scripts/test.sh $(BUILD_DIR)

# Every test against a build of everything with a sanitizer (cmake/Sanitizers.cmake), with the options
# and the suppressions of scripts/sanitize.sh; `make run` and `make test` keep their build as it is.
sanitize: setup
	@$(CMAKE) -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_SANITIZER=$(SANITIZER) >/dev/null
	@$(CMAKE) --build $(SANITIZE_DIR)
	@./scripts/sanitize.sh $(SANITIZER) $(SANITIZE_DIR)

bench: setup
	@$(CMAKE) -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DKESTRUNE_WERROR=OFF
	@$(CMAKE) --build $(BUILD_DIR)-bench --target benchmarks
	@./scripts/bench.sh $(BUILD_DIR)-bench

# The Debian package, from a Release build of the program alone in a directory of its own (the build of
# `make run` and `make test` is left as it is); the package is copied here, beside this Makefile.
package: setup
	@$(CMAKE) -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@$(CMAKE) --build $(PACKAGE_DIR) --target kestrune
	@cd $(PACKAGE_DIR) && cpack -G DEB
	@cp $(PACKAGE_DIR)/kestrune-desktop_*.deb .

# libFuzzer targets under clang with AddressSanitizer; FUZZ_TARGET picks one, FUZZ_SECONDS bounds each run.
fuzz: setup
	@CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKESTRUNE_FUZZ=ON -DKESTRUNE_WERROR=OFF
	@$(CMAKE) --build $(FUZZ_DIR) --target kestrune_fuzzers
	@./scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGET)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-asan $(BUILD_DIR)-tsan $(FUZZ_DIR) $(PACKAGE_DIR)
