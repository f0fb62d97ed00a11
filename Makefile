# The two entry points of the project: `make test` and `make demo`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs under `make fuzz`; the CI runs each for 60.
FUZZ_SECONDS ?= 600
FUZZ_PARALLEL ?= 5
FUZZ_CC ?= clang-14
FUZZ_CXX ?= clang++-14

.PHONY: deps configure build demo test test-normal test-sanitize clean format \
	fuzz fuzz-build test-fuzz fuzz-corpus check-includes check-package install \
	package

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DALBUM_WERROR=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The main job: sample pictures, albums made, searched, merged and printed
# with the album command into demo/album.pdf.
demo: build
	./scripts/demo.sh $(BUILD)

# Every benchmark in a Release build of its own, then one table of all
# figures beside their references (bench/run.sh; docs/performance.md).
BENCH_BUILD ?= build-bench
BENCH_PROGRAMS = $(basename $(notdir $(wildcard bench/bench_*.cpp)))
# The album command timed as whole processes (bench/whole_process.sh).
WHOLE_PROGRAMS = album album-draw whole_album whole_time whole_rewrite
.PHONY: bench
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DALBUM_BUILD_BENCH=ON -DALBUM_BUILD_TESTS=OFF -DALBUM_WERROR=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target $(BENCH_PROGRAMS) $(WHOLE_PROGRAMS)
	./bench/run.sh $(BENCH_BUILD)
	./bench/whole_process.sh $(BENCH_BUILD)

test-normal: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error --timeout 300 -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DALBUM_SANITIZE=ON -DALBUM_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --output-on-failure --no-tests=error --timeout 300 -j $(JOBS)

# The fuzz programs: clang and libFuzzer, a configuration of their own.
fuzz-build: deps
	cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DALBUM_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	./tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

test-fuzz: fuzz-build
	./tests/fuzz/run.sh $(FUZZ_BUILD) 60 $(FUZZ_PARALLEL)

# Writes the seed corpus again (after a change of the file format).
fuzz-corpus: fuzz-build
	$(FUZZ_BUILD)/bin/fuzz_make_corpus tests/fuzz/corpus

# Headers are included only down the layer order of docs/architecture.md.
check-includes:
	./scripts/check-includes.sh

# The library as a host gets it: a hook-free Release build installed into a
# temporary prefix, its exported symbols, and a small outside project built
# against the installed package (scripts/check-package.sh).
PACKAGE_BUILD ?= build-package
check-package: deps
	./scripts/check-package.sh $(PACKAGE_BUILD) $(JOBS)

# The library, its headers and the album command, without the test hooks.
PREFIX ?= /usr/local
INSTALL_BUILD ?= build-release
install: deps
	cmake -S . -B $(INSTALL_BUILD) -DCMAKE_BUILD_TYPE=Release -DALBUM_BUILD_TESTS=OFF
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	cmake --install $(INSTALL_BUILD) --prefix $(PREFIX)

# The Debian packages albumengine and albumengine-dev, made by CPack from the
# install rules of a hook-free Release build for /usr with Debian's hardened build
# flags, then checked by lintian (cmake/albumenginePackage.cmake).
DEB_BUILD ?= build-deb
DEB_BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags
DEB_FLAGS = $(shell $(DEB_BUILDFLAGS) --get CPPFLAGS) $(shell $(DEB_BUILDFLAGS) --get CXXFLAGS)
DEB_LDFLAGS = $(shell $(DEB_BUILDFLAGS) --get LDFLAGS)
package: deps
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DALBUM_BUILD_TESTS=OFF -DALBUM_WERROR=ON \
		-DCMAKE_INSTALL_PREFIX=/usr -DALBUM_DEBIAN_PACKAGE=ON \
		-DCMAKE_CXX_FLAGS="$(DEB_FLAGS)" -DCMAKE_C_FLAGS="$(DEB_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$(DEB_LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(DEB_LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -rf $(DEB_BUILD)/packages
	cd $(DEB_BUILD) && cpack -G DEB
	lintian --fail-on error --info $(DEB_BUILD)/packages/*.deb
	@ls -1 $(DEB_BUILD)/packages/*.deb

test: check-includes test-normal test-sanitize test-fuzz check-package

format:
	find $(wildcard frame album group batch platform include cli ops tests bench) -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) $(DEB_BUILD)
