# A thin layer over CMake: `make` builds build/twk, `make test` runs every
# test, `make demo` runs twk on a copy of the sample BBS in examples/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all build test demo bench install uninstall deb windows windows-test dist clean

all: build

$(BUILD)/CMakeCache.txt:
	@tools/prerequisites
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The fault tests inject crashes and I/O errors with strace; the rights
# tests set ACLs with setfacl; the tests of several nodes at once make a
# fresh ext4 with mkfs.ext4 and mark a directory append-only with chattr;
# the scheduling test reads the systemd units and the Task Scheduler task
# with python3.
test: build
	@tools/prerequisites strace groff-base acl e2fsprogs python3 passwd util-linux
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	tools/demo $(BUILD)/twk

# The program stripped, its manual page and its documentation; DESTDIR
# stages them elsewhere.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Removes what install put there, for the same PREFIX.
uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/twk $(DESTDIR)$(PREFIX)/share/man/man1/twk.1.gz \
	  $(DESTDIR)$(PREFIX)/share/man/man1/twk.1
	rm -rf $(DESTDIR)$(PREFIX)/share/doc/twk

# A Debian package of twk and its manual page, in $(BUILD)/.
deb: build
	cd $(BUILD) && cpack -G DEB

# twk.exe for Windows, cross-built with MinGW-w64, in build-windows/.
windows:
	@tools/prerequisites g++-mingw-w64-x86-64-posix mingw-w64 wine64
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-windows -j $(JOBS)

# The end-to-end suite against twk.exe, under Wine, and the release's zip
# (groff renders the manual page, col strips its overstrikes).
windows-test: windows
	@tools/prerequisites groff-base bsdextrautils python3
	cd build-windows && ctest --output-on-failure

# The release for Windows: build-windows/twk-<version>-windows.zip, with
# twk.exe stripped, the README for Windows, the licence and the manual as
# text with CR LF, and the Task Scheduler task.
dist: windows
	@tools/prerequisites groff-base bsdextrautils python3
	tools/windows-dist build-windows

# By hand, not in CI: times twk against the I/O its run must do and against
# copying its files (bench/RESULTS.md). The floor's plan is made under strace.
bench: build
	@tools/prerequisites strace
	bench/run --twk $(BUILD)/twk --floor $(BUILD)/io_floor --guarantee-floor $(BUILD)/guarantee_floor

clean:
	rm -rf $(BUILD) build-windows
