# A thin layer over CMake: `make` builds build/twk, `make test` runs every
# test, `make demo` runs twk on a copy of the sample BBS in examples/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all build test demo bench install deb clean

all: build

$(BUILD)/CMakeCache.txt:
	@tools/prerequisites
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The fault tests inject crashes and I/O errors with strace.
test: build
	@tools/prerequisites strace groff-base
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	tools/demo $(BUILD)/twk

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of twk and its manual page, in $(BUILD)/.
deb: build
	cd $(BUILD) && cpack -G DEB

# By hand, not in CI: times twk against copying its files (bench/RESULTS.md).
bench: build
	bench/run --twk $(BUILD)/twk

clean:
	rm -rf $(BUILD)
