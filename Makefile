# make run   installs what is missing, builds and starts RIVORI
# make test  the same set-up, then every test suite
BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)
# Where the system's Node.js is too old, scripts/install-deps.sh puts a newer one here.
export PATH := $(CURDIR)/.node/bin:$(PATH)

.PHONY: run test deps deps-test build test-host test-unit test-e2e test-package deb bench clean \
	windows-core test-windows

run: deps build
	$(BUILD)/host/rivori-dashboard

test: deps-test build
	$(MAKE) --no-print-directory test-host test-windows test-unit test-e2e test-package

deps:
	scripts/install-deps.sh

deps-test:
	scripts/install-deps.sh --test

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

test-host:
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The host's core cross-built for Windows (MinGW-w64); its tests run under Wine. brotli and
# libcurl come from the Debian release's source packages, fetched once into the build folder
# (the first line fails alone, in one line, when they cannot be fetched).
windows-core:
	@cmake/fetch-debian-sources.sh $(WINDOWS_BUILD)/debian-sources brotli curl
	cmake --no-warn-unused-cli -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DRIVORI_DEBIAN_SOURCES=$(CURDIR)/$(WINDOWS_BUILD)/debian-sources >/dev/null
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)

test-windows: windows-core
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j$(JOBS)

test-unit:
	node --test tests/unit/

# The Debian package: program, desktop entry, icons, metadata and manual page.
deb: deps-test build
	cmake --build $(BUILD) --target packaging-files
	cd $(BUILD) && cpack -G DEB >/dev/null
	@ls $(BUILD)/package/*.deb

test-package: deb
	tests/package/check.sh $(BUILD)/package

test-e2e:
	node --test --test-concurrency=1 tests/e2e/

bench: deps-test build
	@for script in bench/*.sh; do echo "== $$script"; bash $$script || exit 1; done

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
