# make run   installs what is missing, builds and starts RIVORI
# make test  the same set-up, then every test suite
BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)
# Where the system's Node.js is too old, scripts/install-deps.sh puts a newer one here.
export PATH := $(CURDIR)/.node/bin:$(PATH)

.PHONY: run test deps deps-test build test-host test-unit test-e2e test-preview test-program test-package \
	test-lint test-css test-sanitize deb bench clean windows-core test-windows

run: deps build
	$(BUILD)/host/rivori-dashboard

# Every layer (tests/layers.sh runs their targets, some side by side, and prints each one's time).
test: deps-test build
	+BUILD=$(BUILD) tests/layers.sh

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

# End to end: the page alone in Chromium (preview/) and the real program under Xvfb
# (program/, each test file on an X server of its own). The two groups can run side by side.
test-e2e:
	$(MAKE) --no-print-directory test-preview
	$(MAKE) --no-print-directory test-program

test-preview:
	node --test --test-concurrency=1 tests/e2e/preview/

test-program:
	RIVORI_BUILD=$(abspath $(BUILD)) node --test --test-concurrency=1 tests/e2e/program/

# The page's scripts under ESLint (eslint.config.js), from node_modules: no network.
test-lint:
	node_modules/.bin/eslint ui/

# Selectors that a style sheet declares twice.
test-css:
	@if [ -f scripts/check-css.js ]; then node scripts/check-css.js; \
	else echo "test-css: scripts/check-css.js is not there: skipped"; fi

# The host's unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
test-sanitize:
	@if [ -f scripts/sanitize.sh ]; then JOBS=$(JOBS) scripts/sanitize.sh; \
	else echo "test-sanitize: scripts/sanitize.sh is not there: skipped"; fi

bench: deps-test build
	@for script in bench/*.sh; do echo "== $$script"; bash $$script || exit 1; done

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) build-asan
