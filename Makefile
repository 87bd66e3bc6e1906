# Two commands for a newcomer on a fresh Debian 12 machine:
#   make run    installs what is missing, builds, and starts the player on the demo channel list
#   make test   installs what is missing, builds from nothing, and runs every test
# and two for installing it:
#   make install   installs under /usr/local (PREFIX=... elsewhere)
#   make package   builds the Debian package in build/<preset>/
PRESET ?= default
BUILD := build/$(PRESET)
DEMO_PROFILE := $(CURDIR)/build/demo-profile

.PHONY: setup configure build test test-asan test-tsan run demo bench clean install package

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD)

test: build
	@bash scripts/run-tests.sh $(PRESET)

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

test-tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

demo: build
	@bash data/demo/make-demo.sh "$(DEMO_PROFILE)"

run: demo
	@StrimoraProfile="$(DEMO_PROFILE)" $(BUILD)/bin/strimora

bench: build
	@bash scripts/run-bench.sh $(BUILD)

install: build
	@cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

package: build
	@cmake --build $(BUILD) --target package

clean:
	@rm -rf build
